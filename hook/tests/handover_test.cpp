// The engine side's copy out of the frame memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/shm/SharedMemory.h"
#include "hook/handover/FrameHandover.h"
#include "platform/ipc/named_objects.h"

using namespace glint;

namespace {

struct Picture {
  std::vector<uint8_t> bits;
  Image24 img;
  Picture(int w, int h) : bits(static_cast<size_t>(w) * 3 * h, 0xEE) { img = {bits.data(), w, h, w * 3}; }
  const uint8_t* Pixel(int x, int yTop) const {  // bottom-up storage, top-down coordinates
    return bits.data() + static_cast<size_t>(img.height - 1 - yTop) * img.stride + x * 3;
  }
};

TEST(FrameCopy, RefusesDescriptionsThatDoNotFitTheBlock) {
  std::vector<uint8_t> block(64 * 32 * 4, 7);
  Picture pic(64, 32);
  struct Case {
    const char* name;
    GAME_BACKBUF_INFO d;
    uint64_t blockSize;
    int expect;
  } cases[] = {
      {"source wider than the buffer", {64, 32, 65, 32, 32, 21}, block.size(), FRAME_COPY_BAD_DESCRIPTION},
      {"source taller than the buffer", {64, 32, 64, 33, 32, 21}, block.size(), FRAME_COPY_BAD_DESCRIPTION},
      {"buffer larger than the block", {64, 33, 64, 33, 32, 21}, block.size(), FRAME_COPY_BAD_DESCRIPTION},
      {"24-bit frame larger than the block", {128, 32, 128, 32, 24, 20}, 64 * 32 * 3, FRAME_COPY_BAD_DESCRIPTION},
      {"negative width", {-64, 32, -64, 32, 32, 21}, block.size(), FRAME_COPY_BAD_DESCRIPTION},
      {"unknown depth", {64, 32, 64, 32, 16, 23}, block.size(), FRAME_COPY_BAD_DESCRIPTION},
      {"size beyond 32 bits", {65536, 65536, 65536, 65536, 32, 21}, block.size(), FRAME_COPY_BAD_DESCRIPTION},
      {"24-bit source rectangle", {64, 32, 32, 16, 24, 20}, block.size(), FRAME_COPY_UNSUPPORTED},
  };
  for (auto& c : cases) {
    EXPECT_EQ(CopyFrameLocked(c.d, block.data(), c.blockSize, pic.img), c.expect) << c.name;
    EXPECT_EQ(pic.bits[0], 0xEE) << c.name << ": the picture is untouched";
  }
}

TEST(FrameCopy, ThirtyTwoBitSourceRectangleKeepsRowsApartByTheBufferPitch) {
  // Small and wide enough for the packing's 16-pixel steps and their tail.
  struct Size { int bw, bh, sw, sh; };
  for (Size z : {Size{8, 4, 5, 3}, Size{64, 6, 37, 5}}) {
    SCOPED_TRACE(testing::Message() << z.sw << "x" << z.sh << " of " << z.bw << "x" << z.bh);
    std::vector<uint8_t> block(z.bw * z.bh * 4);
    for (int y = 0; y < z.bh; ++y)
      for (int x = 0; x < z.bw; ++x) {
        uint8_t* p = &block[(y * z.bw + x) * 4];
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 0x80;
        p[3] = 0xFF;
      }
    GAME_BACKBUF_INFO d{z.bw, z.bh, z.sw, z.sh, 32, 22};
    Picture pic(z.sw, z.sh);
    ASSERT_EQ(CopyFrameLocked(d, block.data(), block.size(), pic.img), FRAME_COPY_OK);
    for (int y = 0; y < z.sh; ++y)
      for (int x = 0; x < z.sw; ++x) {
        const uint8_t* p = pic.Pixel(x, y);
        EXPECT_EQ(p[0], x);
        EXPECT_EQ(p[1], y) << "no shear: row " << y;
        EXPECT_EQ(p[2], 0x80);
      }
  }
}

TEST(FrameCopy, TwentyFourBitFrameCopiesStraightIntoThePicture) {
  std::vector<uint8_t> block(8 * 2 * 3);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  Picture pic(8, 2);
  ASSERT_EQ(CopyFrameLocked({8, 2, 8, 2, 24, 20}, block.data(), block.size(), pic.img), FRAME_COPY_OK);
  EXPECT_EQ(pic.bits, block);
  Picture wrong(4, 2);
  EXPECT_EQ(CopyFrameLocked({8, 2, 8, 2, 24, 20}, block.data(), block.size(), wrong.img),
            FRAME_COPY_BAD_DESCRIPTION);
}

TEST(FrameSource, OpensOnlyANamedBlockOfAFittingDescription) {
  CGameFrameSource src;
  GAME_BACKBUF_INFO good{16, 8, 16, 8, 24, 20};
  EXPECT_EQ(src.Open(-1, good), -1) << "no current block";
  EXPECT_EQ(src.Open(2, good), -1);
  EXPECT_EQ(src.Open(0, {16, 8, 32, 8, 24, 20}), -1) << "forged source rectangle";
  Picture pic(16, 8);
  EXPECT_EQ(src.CopyData(pic.img), FRAME_COPY_NO_BLOCK);
}

TEST(FrameSource, RefusesABlockSmallerThanTheDescriptionSays) {
  // The game made a small block; a description claiming more must not read past it.
  CSharedMemory game("SharedMemory1", 16 * 8 * 3);
  ASSERT_NE(game.Create(), nullptr);
  CGameFrameSource src;
  EXPECT_EQ(src.Open(1, {64, 64, 64, 64, 24, 20}), -1);
  ASSERT_EQ(src.Open(1, {16, 8, 16, 8, 24, 20}), 0);
  std::memset(game.GetBuffer(), 0x42, 16 * 8 * 3);
  Picture pic(16, 8);
  EXPECT_EQ(src.CopyData(pic.img), FRAME_COPY_OK);
  EXPECT_EQ(pic.bits[0], 0x42);
}

// Another process of the user shrinks the block while the engine has it mapped: the copy is
// refused (reading past the object's end would raise SIGBUS), and goes on once the block is
// whole again.
TEST(FrameSource, RefusesABlockTruncatedUnderIt) {
  struct Case {
    GAME_BACKBUF_INFO d;
    off_t shrunk;
  };
  for (const Case& c : {Case{{64, 32, 64, 32, 32, 21}, 4096}, Case{{64, 32, 64, 32, 24, 20}, 0},
                        Case{{64, 32, 32, 16, 32, 21}, 64 * 32 * 4 - 1}}) {
    SCOPED_TRACE(c.d.nBpp);
    const uint32_t size = static_cast<uint32_t>(FrameBlockSize(c.d));
    CSharedMemory game("SharedMemory0", size);
    ASSERT_NE(game.Create(), nullptr);
    std::memset(game.GetBuffer(), 0x42, size);
    CGameFrameSource src;
    ASSERT_EQ(src.Open(0, c.d), 0);
    Picture pic(c.d.nSrcWidth, c.d.nSrcHeight);
    EXPECT_EQ(src.CopyData(pic.img), FRAME_COPY_OK);
    int fd = shm_open(platform::ipc::UserObjectName("SharedMemory0").c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.shrunk), 0);
    EXPECT_EQ(src.CopyData(pic.img), FRAME_COPY_TRUNCATED);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    EXPECT_EQ(src.CopyData(pic.img), FRAME_COPY_OK);
  }
}

}  // namespace
