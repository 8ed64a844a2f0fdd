// Folder and file choosers. The service is injectable so that tests script
// the choices; a cancelled chooser answers false and leaves the out value as
// it was. The default one runs a desktop chooser program (zenity or kdialog)
// when a display is present, else it logs the question and cancels; on a
// display without either it cancels with a box that says what to install.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vantor {
namespace os {

class ChooserService {
public:
    virtual ~ChooserService() = default;
    // Asks for a folder; on a choice, stores it in folder and answers true.
    virtual bool chooseFolder(const std::string& prompt, std::string& folder) = 0;
    // Asks for a file matching one of patterns ("*.fxp"; none: any file).
    virtual bool chooseFile(const std::string& prompt, const std::vector<std::string>& patterns,
                            std::string& file) = 0;
};

// The service in use; never null.
ChooserService& choosers();
// Installs a service and returns the previous one; null restores the default.
std::shared_ptr<ChooserService> installChooserService(std::shared_ptr<ChooserService> service);

// Answers from a script, in order (an empty answer cancels), and records the
// prompts. An exhausted script cancels.
class ScriptedChooserService : public ChooserService {
public:
    explicit ScriptedChooserService(std::vector<std::string> answers = {});
    bool chooseFolder(const std::string& prompt, std::string& folder) override;
    bool chooseFile(const std::string& prompt, const std::vector<std::string>& patterns, std::string& file) override;
    std::vector<std::string> prompts() const;

private:
    bool answer(const std::string& prompt, std::string& out);
    mutable std::mutex lock;
    std::vector<std::string> answers;
    std::vector<std::string> asked;
};

} // namespace os
} // namespace Vantor
