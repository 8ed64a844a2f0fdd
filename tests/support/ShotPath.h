// Where a test leaves the pictures of what it drew or captured, to look at
// after the run: <build>/gui-shots/NAME.png (the folder is made when absent).
#pragma once

#include <string>

std::string shotPath(const std::string& name);
