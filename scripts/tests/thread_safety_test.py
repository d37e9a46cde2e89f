#!/usr/bin/env python3
"""Tests of scripts/check-thread-safety: planted lock faults in a scratch folder fail the
check, their mended forms pass, and the annotated sources of the tree with a guard taken out
fail."""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
CHECKER = os.path.join(ROOT, "scripts", "check-thread-safety")

HEAD = """#include "platform/win/guarded.h"
struct Box {
  platform::Mutex lock;
  int value ORV_GUARDED_BY(lock) = 0;
  void Set(int v) ORV_REQUIRES(lock) { value = v; }
};
"""


def check(root, folder):
    p = subprocess.run(["bash", CHECKER, root, folder], capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout + p.stderr


class PlantedFaults(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tsa_")
        self.addCleanup(shutil.rmtree, self.root)
        shutil.copytree(os.path.join(ROOT, "platform", "win"), os.path.join(self.root, "platform", "win"))
        os.makedirs(os.path.join(self.root, "work"))

    def run_body(self, body):
        with open(os.path.join(self.root, "work", "a.cpp"), "w") as f:
            f.write(HEAD + body)
        return check(self.root, "work")

    def test_faults_fail_and_mended_forms_pass(self):
        # (what, faulty body, mended body, clang's complaint)
        cases = [
            ("write without the lock", "void F(Box& b) { b.value = 1; }",
             "void F(Box& b) { platform::Locked<platform::Mutex> l(b.lock); b.value = 1; }",
             "requires holding mutex"),
            ("read without the lock", "int F(Box& b) { return b.value; }",
             "int F(Box& b) { platform::Locked<platform::Mutex> l(b.lock); return b.value; }",
             "requires holding mutex"),
            ("call that needs the lock", "void F(Box& b) { b.Set(2); }",
             "void F(Box& b) { platform::Locked<platform::Mutex> l(b.lock); b.Set(2); }",
             "requires holding mutex"),
            ("lock taken twice", "void F(Box& b) { b.lock.lock(); b.lock.lock(); b.lock.unlock(); }",
             "void F(Box& b) { b.lock.lock(); b.lock.unlock(); }", "already held"),
            ("lock left held", "void F(Box& b) { b.lock.lock(); b.value = 3; }",
             "void F(Box& b) { b.lock.lock(); b.value = 3; b.lock.unlock(); }", "still held"),
        ]
        for what, bad, good, complaint in cases:
            with self.subTest(what):
                code, out = self.run_body(bad)
                self.assertEqual(code, 1, out)
                self.assertIn(complaint, out)
                code, out = self.run_body(good)
                self.assertEqual(code, 0, out)


class TreeSources(unittest.TestCase):
    def test_a_guard_taken_out_of_the_codec_fails(self):
        root = tempfile.mkdtemp(prefix="tsa_tree_")
        self.addCleanup(shutil.rmtree, root)
        for folder in ("platform", "base", "encoder"):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(root, folder),
                            ignore=shutil.ignore_patterns("tests"))
        path = os.path.join(root, "encoder", "codec", "MivLiveCodec.cpp")
        with open(path) as f:
            text = f.read()
        taken = text.replace("  PathLocked video(m_Video.Lock());\n    m_Video.Flush();", "    m_Video.Flush();")
        self.assertNotEqual(taken, text, "the guard to take out is gone from the source")
        self.assertEqual(check(root, "encoder/codec")[0], 0)
        with open(path, "w") as f:
            f.write(taken)
        code, out = check(root, "encoder/codec")
        self.assertEqual(code, 1, out)
        self.assertIn("Flush", out)


if __name__ == "__main__":
    unittest.main()
