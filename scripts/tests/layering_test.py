#!/usr/bin/env python3
"""Tests of scripts/check-layering: rule matching on small fixture trees, and the tree's own
INCLUDE_RULES files against planted includes."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
CHECKER = os.path.join(ROOT, "scripts", "check-layering")


def run(root):
    p = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class FixtureTree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="layering_")
        self.addCleanup(shutil.rmtree, self.root)

    def test_rule_matching(self):
        # (rules by folder, file, its include, forbidden?)
        cases = [
            ({"low": "-*\n+low/\n"}, "low/a.cpp", "high/b.h", True),
            ({"low": "-*\n+low/\n"}, "low/a.cpp", "low/sub/b.h", False),
            ({"low": "-*\n+low/\n"}, "low/deep/er/a.cpp", "high/b.h", True),
            # the longer prefix wins, either way round
            ({"mid": "-high/\n+high/api.h\n"}, "mid/a.cpp", "high/api.h", False),
            ({"mid": "-high/\n+high/api.h\n"}, "mid/a.cpp", "high/impl.h", True),
            ({"mid": "+high/\n-high/impl/\n"}, "mid/a.cpp", "high/impl/x.h", True),
            # a deeper folder overrides the same prefix
            ({"top": "-lib/\n", "top/sub": "+lib/\n"}, "top/sub/a.cpp", "lib/x.h", False),
            ({"top": "-lib/\n", "top/sub": "+lib/\n"}, "top/a.cpp", "lib/x.h", True),
            # no rule: allowed
            ({"low": "-*\n"}, "other/a.cpp", "high/b.h", False),
            # test-only rules count in tests/ folders only
            ({"": "tests: +bed/\n", "low": "-*\n"}, "low/tests/t.cpp", "bed/x.h", False),
            ({"": "tests: +bed/\n", "low": "-*\n"}, "low/a.cpp", "bed/x.h", True),
            # a bare name is the file beside it (may be generated), a relative path resolves
            ({"low": "-*\n+low/\n"}, "low/a.cpp", "gen.h", False),
            ({"low": "-*\n+low/\n"}, "low/a.cpp", "../high/b.h", True),
        ]
        for rules, src, inc, forbidden in cases:
            with self.subTest(rules=rules, src=src, inc=inc):
                root = tempfile.mkdtemp(dir=self.root)
                for folder, text in rules.items():
                    write(root, os.path.join(folder, "INCLUDE_RULES"), text)
                write(root, "high/b.h", "")
                write(root, src, f'#include <vector>\n  #  include "{inc}"\n')
                code, out = run(root)
                self.assertEqual(code, 1 if forbidden else 0, out)
                if forbidden:
                    self.assertIn(f"{src}:2: includes", out)

    def test_reports_every_fault_and_ignores_other_files(self):
        write(self.root, "low/INCLUDE_RULES", "# lower layer\n-*\n+low/\n")
        write(self.root, "low/a.cpp", '#include "high/b.h"\n#include "low/c.h"\n#include "high/d.h"\n')
        write(self.root, "low/notes.txt", '#include "high/b.h"\n')
        code, out = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn("low/a.cpp:1: includes high/b.h (forbidden by low/INCLUDE_RULES)", out)
        self.assertIn("low/a.cpp:3: includes high/d.h", out)
        self.assertNotIn("notes.txt", out)
        self.assertIn("2 forbidden include(s)", out)

    def test_bad_rule_line_is_an_error(self):
        write(self.root, "low/INCLUDE_RULES", "low/\n")
        code, out = run(self.root)
        self.assertNotEqual(code, 0)


class RulesOfTheTree(unittest.TestCase):
    """The tree's own INCLUDE_RULES, copied into a scratch tree, with one include planted."""

    @classmethod
    def setUpClass(cls):
        cls.rules = []
        for dirpath, dirnames, filenames in os.walk(ROOT):
            dirnames[:] = [d for d in dirnames if d != ".git" and not d.startswith("build")]
            if "INCLUDE_RULES" in filenames:
                cls.rules.append(os.path.relpath(os.path.join(dirpath, "INCLUDE_RULES"), ROOT))

    def planted(self, src, inc):
        root = tempfile.mkdtemp(prefix="layering_")
        self.addCleanup(shutil.rmtree, root)
        for rel in self.rules:
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, rel), os.path.join(root, rel))
        write(root, src, f'#include "{inc}"\n')
        return run(root)

    def test_the_tree_passes(self):
        code, out = run(ROOT)
        self.assertEqual(code, 0, out)

    def test_forbidden_includes_are_caught(self):
        forbidden = [
            ("platform/win/x.cpp", "base/log/AppLog.h"),
            ("platform/window/x.cpp", "engine/OrvLiveAdmin.h"),
            ("outside/brisk/x.cpp", "app/core/Application.h"),
            ("outside/filters/x/y.cpp", "encoder/common/ModuleLog.h"),
            ("base/log/x.cpp", "encoder/common/ModuleLog.h"),
            ("base/shm/x.cpp", "outside/brisk/KrCore.h"),
            ("hook/x.cpp", "engine/OrvLiveAdmin.h"),
            ("hook/x.cpp", "app/core/AppModule.h"),
            ("hook/handover/x.cpp", "hook/SharedBlock.h"),
            ("hook/room/x.cpp", "hook/Overlay.h"),
            ("encoder/codec/x.cpp", "hook/Glint32.h"),
            ("encoder/process/x.cpp", "engine/IOrvLiveAdmin.h"),
            ("encoder/outlet/x.cpp", "app/core/AppHelpers.h"),
            ("encoder/outlet/x.cpp", "encoder/codec/MivLiveCodec.h"),
            ("encoder/codec/x.cpp", "encoder/outlet/StreamEncoder.h"),
            ("engine/x.cpp", "app/core/AppModule.h"),
            ("engine/layers/x.cpp", "app/ui/UiShared.h"),
            ("updater/x.cpp", "engine/IOrvLiveAdmin.h"),
            ("updater/x.cpp", "encoder/codec/IMivLiveCodec.h"),
            ("watchdog/x.cpp", "encoder/common/ModuleLog.h"),
            ("installer/program/x.cpp", "base/log/AppLog.h"),
            ("installer/common/x.cpp", "app/core/UsageReport.h"),
            ("platform/win/x.cpp", "testbed/common/TempDir.h"),
        ]
        for src, inc in forbidden:
            with self.subTest(src=src, inc=inc):
                code, out = self.planted(src, inc)
                self.assertEqual(code, 1, out)
                self.assertIn(f"{src}:1: includes {inc}", out)

    def test_allowed_includes_pass(self):
        allowed = [
            ("platform/window/x.cpp", "platform/win/types.h"),
            ("outside/brisk/x.cpp", "platform/com/com.h"),
            ("base/log/x.cpp", "platform/win/profile.h"),
            ("hook/x.cpp", "base/shm/SharedMemory.h"),
            ("hook/handover/x.cpp", "base/records/HookSharedState.h"),
            ("encoder/codec/x.cpp", "encoder/outlet/IOutlet.h"),
            ("encoder/outlet/x.cpp", "encoder/common/CodecSetting.h"),
            ("engine/x.cpp", "hook/Glint32.h"),
            ("app/core/x.cpp", "engine/IOrvLiveAdmin.h"),
            ("installer/p2p/x.cpp", "outside/swarm/Swarm.h"),
            ("platform/win/tests/x.cpp", "testbed/common/TempDir.h"),
            ("installer/p2p/tests/x.cpp", "testbed/pki/TestPki.h"),
        ]
        for src, inc in allowed:
            with self.subTest(src=src, inc=inc):
                code, out = self.planted(src, inc)
                self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
