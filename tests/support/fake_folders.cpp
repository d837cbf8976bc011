#include "fake_folders.hpp"

#include "temp_dir.hpp"

namespace zorvane::test {

void make_plutonium_folder(const std::filesystem::path& root) {
    write_text(root / "bin" / "plutonium-launcher-win32.exe", "MZ");
    make_folders(root / "storage" / "t6");
}

}  // namespace zorvane::test
