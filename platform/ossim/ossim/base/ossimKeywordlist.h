#pragma once

#include "ossim/base/ossimFilename.h"

#include <map>
#include <type_traits>

/// Keyword list: `key<delimiter> value` lines (':' everywhere in this system), keys sorted.
/// Readers accept LF and CR LF line ends, blank lines and lines starting with "//"; a
/// prefix is prepended to the key as given ("image0." + "line_off").
class ossimKeywordlist
{
public:
    using KeywordMap = std::map<std::string, std::string>;

    explicit ossimKeywordlist(char delimiter = ':') : m_delimiter(delimiter) {}
    /// Reads the file; a file that cannot be read or parsed leaves the list empty with
    /// getErrorStatus() true (the reason in getErrorMessage()).
    explicit ossimKeywordlist(const ossimFilename& file, char delimiter = ':');

    /// Adds (or, with overwrite, replaces) prefix + key.
    void add(const char* prefix, const char* key, const char* value, bool overwrite = true);
    void add(const char* prefix, const char* key, const std::string& value, bool overwrite = true)
    {
        add(prefix, key, value.c_str(), overwrite);
    }
    /// Doubles are written with the shortest text that reads back to the same number
    /// (17 significant digits at most), so saved coefficients keep every bit.
    void add(const char* prefix, const char* key, double value, bool overwrite = true);
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    void add(const char* prefix, const char* key, T value, bool overwrite = true)
    {
        add(prefix, key, std::to_string(value).c_str(), overwrite);
    }
    /// "true" or "false".
    void add(const char* prefix, const char* key, bool value, bool overwrite = true);
    /// Without prefix, replacing an existing value.
    void add(const char* key, const char* value) { add(nullptr, key, value, true); }
    /// Copies every entry of another list, with a prefix prepended to its keys.
    void add(const ossimKeywordlist& other, const char* prefix = nullptr, bool overwrite = true);

    /// Value of prefix + key, or nullptr when the key is missing. Valid until the list changes.
    const char* find(const char* prefix, const char* key) const;
    const char* find(const char* key) const { return find(nullptr, key); }
    /// Value of the key; empty when missing.
    std::string findKey(const std::string& key) const;
    std::string findKey(const std::string& prefix, const std::string& key) const { return findKey(prefix + key); }
    bool hasKey(const std::string& key) const { return m_map.count(key) != 0; }
    void remove(const char* prefix, const char* key);
    void clear() { m_map.clear(); }
    std::size_t getSize() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    const KeywordMap& getMap() const { return m_map; }
    char delimiter() const { return m_delimiter; }

    /// Adds the entries of a file (later keys replace earlier ones). On failure nothing is
    /// added, false is returned and getErrorMessage() names the file and the line.
    bool addFile(const ossimFilename& file);
    bool addFile(const char* file) { return addFile(ossimFilename(file)); }
    /// Parses keyword-list text; same rules as addFile.
    bool parseString(const std::string& text);

    /// Writes every entry as "key<delimiter>  value" lines (LF) into a temporary file beside
    /// the target and moves it over the target only once it is complete. A value over several
    /// lines, or beginning with three double quotes, is written in triple quotes, so the file
    /// reads back to the same keys and values. Fails, writing nothing, when a value cannot be
    /// written so (see isWritable).
    bool write(const char* file) const;
    bool write(const ossimFilename& file) const { return write(file.c_str()); }
    /// The text write() puts in the file.
    std::string toString() const;
    /// False for a value no keyword-list text reads back: one holding three double quotes that
    /// spans lines or begins with them. Values read from a list are always writable.
    static bool isWritable(const std::string& value);

    bool getErrorStatus() const { return m_error; }
    const std::string& getErrorMessage() const { return m_errorMessage; }
    void clearError() const { m_error = false; m_errorMessage.clear(); }

private:
    bool parse(const std::string& text, const std::string& source);
    static std::string makeKey(const char* prefix, const char* key);

    KeywordMap m_map;
    char m_delimiter;
    mutable bool m_error = false;
    mutable std::string m_errorMessage;
};
