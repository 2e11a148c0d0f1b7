#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The configuration store: sections of keys, each key with its values in the order in which they
// were added. Any thread may use it. docs/configuration.md describes the files.
class WL {
public:
    using Values = std::vector<std::string>;

    struct Line {
        enum class Kind { ignored, section, entry };

        Kind kind = Kind::ignored;
        std::string_view key;  // the name, for a section line
        std::string_view value;
    };

    // Parses a trimmed line. The result points into it.
    static Line process_line(std::string_view line);

    // The first load: the first of `files` that opens when it is a development file, else the
    // static configuration.
    void load_config(std::span<const char* const> files);

    // Replaces every section but the global ones by those of `files`, when any is present. The
    // values of the newest file come last.
    void reload(std::span<const char* const> files);

    // The last value of a key, or "". It lasts until a reload removes its section.
    const char* get(std::string_view section, std::string_view key);
    Values getAll(std::string_view section, std::string_view key);

    void clear();

    std::mutex lock;

private:
    using Section = std::map<std::string, Values, std::less<>>;
    enum class GlobalSections { read, skip };

    // The caller of these holds `lock`.
    bool readFile(const std::string& path, GlobalSections global_sections);
    const Values* find(std::string_view section, std::string_view key) const;
    void load_static_config();
    void add_static_plugin(const char* name);
    void load_overridden_config();

    std::map<std::string, Section, std::less<>> sections;
};

inline constexpr char kGlobalSection[] = "global";
inline constexpr char kPluginListKey[] = "PluginArray";
