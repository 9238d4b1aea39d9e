/*
 * Checks two properties of the memory behind secrets: its pages are marked to stay out of core
 * dumps, and blocks of different sizes keep their bytes apart and can be reused. The first is read
 * back from the kernel through /proc/self/smaps, which ties the test to Linux.
 */
#include "base/secret_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/secret.hpp"

namespace korvella {
namespace {

// The "VmFlags" line of the mapping that holds `address`, from /proc/self/smaps.
std::string flags_of_mapping_at(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream range(line);
    // A mapping starts with a header such as "7f00-7f20 rw-p ...", two hex numbers around a dash
    // with a space before any colon. Detail lines such as "Size: 4 kB" have the colon first.
    if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      // The end address is exclusive. Setting this anew at each header ensures that the VmFlags
      // line returned belongs to the mapping that holds the address.
      inside = start <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "no mapping";
}

TEST(SecretMemory, KeysPasswordsAndLargeBuffersAreLeftOutOfCoreDumps) {
  SecretBytes key(32, 0x11);
  SecretString password("correct horse battery staple");
  SecretBytes plaintext(std::size_t{3} << 20, 0x22);  // beyond the small blocks
  for (const void* address : {static_cast<const void*>(key.data()), static_cast<const void*>(password.data()),
                              static_cast<const void*>(plaintext.data())}) {
    const std::string flags = flags_of_mapping_at(address);
    // "dd" is the kernel's code for a mapping excluded from dumps.
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
  }
}

TEST(SecretMemory, BlocksOfEverySizeKeepTheirOwnBytesAndAreReused) {
  std::vector<SecretBytes> buffers;
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 4096, 65535, 65536, 65537, 300000};
  // Buffer i is filled with the byte i. Three rounds of 14 sizes give 42 buffers, so the values
  // stay distinct and an overlap shows up as another buffer's number.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < std::size(sizes); ++i)
      buffers.emplace_back(sizes[i], static_cast<std::uint8_t>(buffers.size()));
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    for (std::uint8_t byte : buffers[i]) ASSERT_EQ(byte, static_cast<std::uint8_t>(i)) << "buffer " << i;
  }
  // A released small block comes back for the next request of its size.
  void* first = allocate_secret_memory(48);
  release_secret_memory(first, 48);
  // Asking for 40 bytes after releasing 48 shows that both sizes are served from the same kind of
  // block.
  void* second = allocate_secret_memory(40);
  EXPECT_EQ(second, first);
  release_secret_memory(second, 40);
}

}  // namespace
}  // namespace korvella
