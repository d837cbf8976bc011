#pragma once
// The empty marker files in the app folder through which a stop press reaches an operation that
// waits for something outside the program, in this copy or in another one sharing the folder.
#include <string_view>

#include "common/context.hpp"

namespace zorvane {

inline constexpr std::string_view install_waiting_name = "install-waiting";
inline constexpr std::string_view install_stop_name = "install-stop";
inline constexpr std::string_view launch_stop_name = "launch-stop";

// Present while an install waits for Plutonium.
Path install_waiting_path(const AppContext& ctx);
// Asks the waiting install to stop.
Path install_stop_path(const AppContext& ctx);
// Asks the waiting Play to stop.
Path launch_stop_path(const AppContext& ctx);

// Whether any entry of that name can be read there (a file, a folder, even a broken link); one
// that can't be read counts as gone.
bool marker_present(const Path& marker);
// Creates the marker as an empty file; whatever already stands there counts as made.
platform::IoResult<void> create_marker(const Path& marker);
// Deletes the marker (a folder only when empty); a failure is ignored.
void delete_marker(const Path& marker);

}  // namespace zorvane
