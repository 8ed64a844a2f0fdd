/*
 * Joins the build folder, "gui-shots" and the name, creating the folder on each call.
 */
#include "ShotPath.h"

#include <Poco/File.h>

std::string shotPath(const std::string& name)
{
    const std::string folder = std::string(KEL_TEST_BINARY_DIR) + "/gui-shots";
    Poco::File(folder).createDirectories();
    return folder + "/" + name + ".png";
}
