#pragma once

namespace shell {

// The title of the main window and of every message box.
constexpr char AppTitle[] = "Orvane DataBase Maintenance";

}  // namespace shell
