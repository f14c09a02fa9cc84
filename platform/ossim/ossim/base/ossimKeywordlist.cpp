/*
 * Holds keys and values in one map and moves them to and from a text with one key, delimiter and
 * value per entry. addFile and parseString clear the error state and hand the text to parse, which
 * changes the map only once the whole text has been accepted. write checks the values, formats
 * them with toString and puts the finished file in place by a rename. A failure in any of these
 * sets m_error and m_errorMessage and returns false.
 */
#include "ossim/base/ossimKeywordlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Keyword lists here are at most a few hundred kilobytes; refuse anything absurd before reading.
constexpr std::streamoff kMaxFileBytes = 64 * 1024 * 1024;
constexpr const char* kTripleQuote = "\"\"\"";
}

// A constructor has no result to return, so a failed load shows only in the error state, with the
// map left empty.
ossimKeywordlist::ossimKeywordlist(const ossimFilename& file, char delimiter) : m_delimiter(delimiter)
{
    addFile(file);
}

// Joins the two texts without a separator, so the prefix must bring its own: "image0." and "type"
// give "image0.type". Null counts as empty.
std::string ossimKeywordlist::makeKey(const char* prefix, const char* key)
{
    std::string k = prefix ? prefix : "";
    if (key)
        k += key;
    return k;
}

void ossimKeywordlist::add(const char* prefix, const char* key, const char* value, bool overwrite)
{
    const std::string k = makeKey(prefix, key);
    // An empty key would be written as a line that parse rejects.
    if (k.empty())
        return;
    if (!overwrite && m_map.count(k))
        return;
    // parse trims values as well, so a value trimmed here reads back the same.
    m_map[k] = ossimString(value ? value : "").trim();
}

void ossimKeywordlist::add(const char* prefix, const char* key, double value, bool overwrite)
{
    add(prefix, key, ossimString::toString(value).c_str(), overwrite);
}

void ossimKeywordlist::add(const char* prefix, const char* key, bool value, bool overwrite)
{
    add(prefix, key, value ? "true" : "false", overwrite);
}

void ossimKeywordlist::add(const ossimKeywordlist& other, const char* prefix, bool overwrite)
{
    for (const auto& [k, v] : other.m_map)
        add(prefix, k.c_str(), v.c_str(), overwrite);
}

// The pointer refers to the stored value, so it holds only until that entry is changed or removed.
// Null means no such key; an empty value gives an empty text.
const char* ossimKeywordlist::find(const char* prefix, const char* key) const
{
    const auto it = m_map.find(makeKey(prefix, key));
    return it == m_map.end() ? nullptr : it->second.c_str();
}

// Takes the full key. A missing key and an empty value look alike here; find tells them apart.
std::string ossimKeywordlist::findKey(const std::string& key) const
{
    const auto it = m_map.find(key);
    return it == m_map.end() ? std::string() : it->second;
}

void ossimKeywordlist::remove(const char* prefix, const char* key)
{
    m_map.erase(makeKey(prefix, key));
}

bool ossimKeywordlist::addFile(const ossimFilename& file)
{
    clearError();
    std::ifstream in(file.string(), std::ios::binary);
    if (!in)
    {
        m_error = true;
        m_errorMessage = "cannot open keyword list " + file.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 when the stream cannot report a position; the check below catches that before
    // the size is used for an allocation.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || size > kMaxFileBytes)
    {
        m_error = true;
        m_errorMessage = "keyword list " + file.string() + " is too large or unreadable";
        return false;
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(text.data(), size))
    {
        m_error = true;
        m_errorMessage = "cannot read keyword list " + file.string();
        return false;
    }
    return parse(text, file.string());
}

bool ossimKeywordlist::parseString(const std::string& text)
{
    clearError();
    return parse(text, "keyword list text");
}

bool ossimKeywordlist::parse(const std::string& text, const std::string& source)
{
    // find hands values out as C strings, which would end at a zero byte.
    if (text.find('\0') != std::string::npos)
    {
        m_error = true;
        m_errorMessage = source + " is not a text file";
        return false;
    }
    // Collected apart from m_map, so an error on a later line leaves the list as it was.
    KeywordMap parsed;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        ++lineNo;
        const std::size_t lineStart = pos;
        const ossimString line = ossimString(text.substr(pos, end - pos)).trim();
        // Steps over the newline; after a last line without one, pos is past the size and the loop
        // ends.
        pos = end + 1;
        // Only a line that starts with the slashes is a comment; slashes inside a value belong to
        // it.
        if (line.empty() || line.rfind("//", 0) == 0)
            continue;
        // The first delimiter splits the line, so the value may contain more: with ':' the line
        // "path: C:/a" gives "path" and "C:/a".
        const std::size_t d = line.find(m_delimiter);
        const std::string key = d == std::string::npos ? std::string() : ossimString(line.substr(0, d)).trim();
        if (key.empty())
        {
            m_error = true;
            m_errorMessage = source + ", line " + std::to_string(lineNo) + ": expected \"key" +
                             std::string(1, m_delimiter) + " value\"";
            return false;
        }
        ossimString value = ossimString(line.substr(d + 1)).trim();
        if (value.rfind(kTripleQuote, 0) == 0)
        {
            // A value in triple quotes may span lines; it is kept without its quotes.
            const std::size_t open = text.find(kTripleQuote, text.find(m_delimiter, lineStart) + 1);
            // Positions refer to the whole text, not to the trimmed line, because the closing
            // quotes may be lines further down.
            const std::size_t close = text.find(kTripleQuote, open + 3);
            if (close == std::string::npos)
            {
                m_error = true;
                m_errorMessage = source + ", line " + std::to_string(lineNo) + ": triple-quoted value without its end";
                return false;
            }
            value = ossimString(text.substr(open + 3, close - open - 3)).trim();
            if (end < close)
                lineNo += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(end),
                                                              text.begin() + static_cast<std::ptrdiff_t>(close), '\n'));
            // Reading resumes on the line after the closing quotes; the rest of their own line is
            // ignored.
            end = text.find('\n', close + 3);
            pos = end == std::string::npos ? text.size() : end + 1;
        }
        // A key repeated in the text keeps its last value.
        parsed[key] = value;
    }
    // Replaces keys already present and keeps the others, so several files can be loaded on top of
    // each other.
    for (auto& [k, v] : parsed)
        m_map[k] = std::move(v);
    return true;
}

bool ossimKeywordlist::isWritable(const std::string& value)
{
    // A value containing the triple quote can be written only as a plain one-line value.
    const bool bPlain = value.find('\n') == std::string::npos && value.rfind(kTripleQuote, 0) != 0;
    return bPlain || value.find(kTripleQuote) == std::string::npos;
}

// Formats without checking; write runs isWritable on each value first.
std::string ossimKeywordlist::toString() const
{
    std::string out;
    for (const auto& [k, v] : m_map)
    {
        out += k;
        out += m_delimiter;
        out += "  ";
        // A value over several lines, or one that would read as the start of a quoted value,
        // goes in triple quotes; the reader trims inside them, so a space keeps a final '"' from
        // joining the closing quotes.
        if (v.find('\n') != std::string::npos || v.rfind(kTripleQuote, 0) == 0)
        {
            out += kTripleQuote;
            out += v;
            if (!v.empty() && v.back() == '"')
                out += ' ';
            out += kTripleQuote;
        }
        else
            out += v;
        out += '\n';
    }
    return out;
}

bool ossimKeywordlist::write(const char* file) const
{
    clearError();
    if (!file || !*file)
    {
        m_error = true;
        m_errorMessage = "no file name to write the keyword list to";
        return false;
    }
    // Checked before a file is created, so a refused value leaves the disk untouched.
    for (const auto& [k, v] : m_map)
        if (!isWritable(v))
        {
            m_error = true;
            m_errorMessage = "the value of " + k + " cannot be written to a keyword list";
            return false;
        }
    // The temporary file lies in the target's folder because rename cannot cross file systems.
    // Until the rename, an existing target keeps its old content.
    std::string tmpl = std::string(file) + ".XXXXXX";
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
    {
        m_error = true;
        m_errorMessage = std::string("cannot create a file beside ") + file;
        return false;
    }
    // mkstemp creates the file private; give it the mode an ordinary new file would get.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives the
    // file mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // On success the stream owns fd and fclose closes it; on failure fd must still be closed by
    // hand.
    FILE* f = fdopen(fd, "wb");
    if (!f)
    {
        ::close(fd);
        std::remove(tmpl.c_str());
        m_error = true;
        m_errorMessage = std::string("cannot write ") + file;
        return false;
    }
    const std::string text = toString();
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose flushes the buffer, so a full disk may show only here. It runs even after a short
    // write, to release the stream.
    const bool closed = std::fclose(f) == 0;
    // The order matters: rename is reached only when writing and closing succeeded, so an
    // incomplete file never replaces the target.
    if (!written || !closed || std::rename(tmpl.c_str(), file) != 0)
    {
        std::remove(tmpl.c_str());
        m_error = true;
        m_errorMessage = std::string("cannot write ") + file;
        return false;
    }
    return true;
}
