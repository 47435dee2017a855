#include "settings/language_manager.h"

#include "platform/resource_text.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "resources/string_ids.h"

CLanguageManager::~CLanguageManager() { Join(); }

void CLanguageManager::Join() {
    if (worker_.joinable()) worker_.join();
}

void CLanguageManager::Init(const WString& folder) {
    Join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        folder_ = folder;
        finished_ = false;
        languages_.clear();
    }
    try {
        worker_ = std::thread([this] {
            WString folder;
            {
                std::lock_guard<std::mutex> guard(lock_);
                folder = folder_;
            }
            std::vector<LanguageInfo> found;
            try {
                found = Enumerate(folder);
            } catch (...) {
                found.clear();
            }
            {
                std::lock_guard<std::mutex> guard(lock_);
                languages_ = std::move(found);
                finished_ = true;
            }
            done_.notify_all();
        });
    } catch (...) {
        // No thread: enumerate here instead.
        std::vector<LanguageInfo> found = Enumerate(folder);
        std::lock_guard<std::mutex> guard(lock_);
        languages_ = std::move(found);
        finished_ = true;
    }
}

bool CLanguageManager::IsFinished() {
    std::lock_guard<std::mutex> guard(lock_);
    return finished_;
}

const std::vector<LanguageInfo>& CLanguageManager::GetLanguages() {
    std::unique_lock<std::mutex> guard(lock_);
    done_.wait(guard, [this] { return finished_; });
    return languages_;
}

std::vector<LanguageInfo> CLanguageManager::Enumerate(const WString& folder) {
    std::vector<LanguageInfo> found;
    const std::vector<uint32_t> ids = {ids::kPluginTitle, ids::kLanguageName, ids::kLanguageAuthor};
    for (const WString& file : platform::FindLanguageLibraries(folder)) {
        std::vector<WString> texts;
        if (!platform::ReadLibraryTexts(folder + file, ids, texts) || texts.size() != ids.size()) continue;
        // A library made for another plug-in, or another version of this
        // one, carries another title and is not offered.
        if (!platform::EqualsNoCase(texts[0], kPluginTitle)) continue;
        found.push_back(LanguageInfo{texts[1], texts[2], file});
    }
    return found;
}
