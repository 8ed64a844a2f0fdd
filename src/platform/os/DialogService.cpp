// The default dialog service and the recording one used by tests.
#include "platform/os/DialogService.h"

#include <Poco/Logger.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace Vantor {
namespace os {

namespace {

std::mutex serviceLock;
std::shared_ptr<DialogService>& currentService()
{
    static std::shared_ptr<DialogService> service = std::make_shared<ConsoleDialogService>();
    return service;
}

// The editors' windows, in the order they were named.
std::mutex ownerLock;
std::vector<std::pair<const void*, unsigned long>>& owners()
{
    static std::vector<std::pair<const void*, unsigned long>> named;
    return named;
}

} // namespace

void setBoxOwner(const void* key, unsigned long window)
{
    std::lock_guard<std::mutex> guard(ownerLock);
    auto& named = owners();
    named.erase(std::remove_if(named.begin(), named.end(), [key](const auto& entry) { return entry.first == key; }),
                named.end());
    if (window)
        named.emplace_back(key, window);
}

unsigned long boxOwner()
{
    std::lock_guard<std::mutex> guard(ownerLock);
    return owners().empty() ? 0 : owners().back().second;
}

DialogAnswer ConsoleDialogService::show(const std::string& text, const std::string& title, DialogButtons buttons,
                                        DialogIcon)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    Poco::Logger::get("Kel").notice("DialogService::show() " + title + ": " + text);
    return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
}

DialogService& dialogs()
{
    std::lock_guard<std::mutex> guard(serviceLock);
    return *currentService();
}

std::shared_ptr<DialogService> installDialogService(std::shared_ptr<DialogService> service)
{
    std::lock_guard<std::mutex> guard(serviceLock);
    auto previous = currentService();
    currentService() = service ? std::move(service) : std::make_shared<ConsoleDialogService>();
    return previous;
}

DialogAnswer messageBox(const std::string& text, const std::string& title,
                        DialogButtons buttons, DialogIcon icon)
{
    std::shared_ptr<DialogService> service;
    {
        std::lock_guard<std::mutex> guard(serviceLock);
        service = currentService();
    }
    return service->show(text, title, buttons, icon);
}

RecordingDialogService::RecordingDialogService(std::vector<DialogAnswer> script)
    : answers(std::move(script))
{
}

DialogAnswer RecordingDialogService::show(const std::string& text, const std::string& title,
                                          DialogButtons buttons, DialogIcon icon)
{
    std::lock_guard<std::mutex> guard(lock);
    recorded.push_back({text, title, buttons, icon});
    if (answers.empty())
        return buttons == DialogButtons::YesNo ? DialogAnswer::No : DialogAnswer::Ok;
    DialogAnswer answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

std::vector<RecordingDialogService::Call> RecordingDialogService::calls() const
{
    std::lock_guard<std::mutex> guard(lock);
    return recorded;
}

void RecordingDialogService::script(std::vector<DialogAnswer> script)
{
    std::lock_guard<std::mutex> guard(lock);
    answers = std::move(script);
}

} // namespace os
} // namespace Vantor
