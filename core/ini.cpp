#include "core/ini.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "platform/log.h"
#include "platform/process.h"

namespace {

constexpr size_t kLongestLine = 255;
constexpr size_t kLongestField = 127;
constexpr char kDevelopmentSection[] = "qvx_internal_only";

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openFile(const std::string& path) {
    return File(std::fopen(path.c_str(), "re"));
}

// Nothing at the end of the file, and at a line that is too long: the reading stops there.
std::optional<std::string> readLine(FILE* file) {
    std::string line;
    for (int c = std::getc(file); c != '\n'; c = std::getc(file)) {
        if (c == EOF) return line.empty() ? std::nullopt : std::optional(line);
        if (line.size() == kLongestLine) return std::nullopt;
        line += static_cast<char>(c);
    }
    return line;
}

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    text.remove_prefix(first);
    return text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
}

std::string_view cut(std::string_view text) {
    return text.substr(0, kLongestField);
}

bool beginsEntry(char c) {
    return c == '/' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isGlobalLike(std::string_view section) {
    return std::string_view("[global]").find(section) != std::string_view::npos;
}

// A path is empty where there is no such file.
struct RefreshFiles {
    std::string base;
    std::string overlay;
};

RefreshFiles chooseRefreshFiles(std::span<const char* const> files) {
    RefreshFiles chosen;
    time_t latest = 0;
    for (const char* name : files) {
        std::string path = TAVI::platform::systemPath(name);
        struct stat status;
        if (!openFile(path) || stat(path.c_str(), &status) != 0) continue;
        if (status.st_mtime > latest) {
            latest = status.st_mtime;
            chosen.base = std::exchange(chosen.overlay, std::move(path));
        } else {
            chosen.base = std::move(path);
        }
    }
    return chosen;
}

const char* shown(const std::string& path) {
    return path.empty() ? "na" : path.c_str();
}

}  // namespace

WL::Line WL::process_line(std::string_view line) {
    if (line.starts_with('[') && line.ends_with(']')) {
        return {Line::Kind::section, cut(line.substr(1, line.size() - 2)), {}};
    }
    if (line.empty() || !beginsEntry(line.front())) return {};

    const size_t equals = line.find('=');
    const std::string_view key = trim(cut(line.substr(0, equals)));
    if (equals == std::string_view::npos) return {Line::Kind::entry, key, "1"};
    return {Line::Kind::entry, key, trim(cut(line.substr(equals + 1)))};
}

bool WL::readFile(const std::string& path, GlobalSections global_sections) {
    const File file = openFile(path);
    if (!file) return false;

    std::string section = "default";
    while (const std::optional<std::string> text = readLine(file.get())) {
        // Settings are handed out as C strings, so a zero byte ends the line's text.
        const Line line = process_line(trim(text->c_str()));
        if (line.kind == Line::Kind::section) {
            section = line.key;
        } else if (line.kind == Line::Kind::entry &&
                   (global_sections == GlobalSections::read || !isGlobalLike(section))) {
            sections[section][std::string(line.key)].emplace_back(line.value);
        }
    }
    return true;
}

void WL::load_config(std::span<const char* const> files) {
    const std::lock_guard guard(lock);
    for (const char* name : files) {
        if (readFile(TAVI::platform::systemPath(name), GlobalSections::read)) break;
    }

    if (!sections.contains(kDevelopmentSection)) {
        load_static_config();
    } else if (const Values* values = find(kDevelopmentSection, "override");
               values && values->front() == "true") {
        load_overridden_config();
    }
}

void WL::reload(std::span<const char* const> files) {
    const RefreshFiles chosen = chooseRefreshFiles(files);
    TAVI_LOGD("tavi reload base cfg path: %s", shown(chosen.base));
    TAVI_LOGD("tavi reload overlay cfg path: %s", shown(chosen.overlay));
    if (chosen.base.empty() && chosen.overlay.empty()) return;

    const std::lock_guard guard(lock);
    std::erase_if(sections, [](const auto& section) { return !isGlobalLike(section.first); });
    for (const std::string& path : {chosen.base, chosen.overlay}) {
        if (!path.empty()) readFile(path, GlobalSections::skip);
    }
}

// Null for a key without values.
const WL::Values* WL::find(std::string_view section, std::string_view key) const {
    const auto keys = sections.find(section);
    if (keys == sections.end()) return nullptr;
    const auto values = keys->second.find(key);
    return values == keys->second.end() || values->second.empty() ? nullptr : &values->second;
}

const char* WL::get(std::string_view section, std::string_view key) {
    const std::lock_guard guard(lock);
    const Values* values = find(section, key);
    return values ? values->back().c_str() : "";
}

WL::Values WL::getAll(std::string_view section, std::string_view key) {
    const std::lock_guard guard(lock);
    const Values* values = find(section, key);
    return values ? *values : Values();
}

void WL::clear() {
    const std::lock_guard guard(lock);
    sections.clear();
}
