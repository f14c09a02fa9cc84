/*
 * Cuts a path into folder, name and extension and asks the file system about it. The cutting works
 * on the text alone and accepts both kinds of slash; fileNoExtension, noExtension and setExtension
 * build on path and file. The disk queries pass an error code, so a file system error gives false
 * or an empty result instead of an exception.
 */
#include "ossim/base/ossimFilename.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool ossimFilename::exists() const
{
    std::error_code ec;
    return !empty() && fs::exists(fs::path(string()), ec);
}

bool ossimFilename::isFile() const
{
    std::error_code ec;
    return !empty() && fs::is_regular_file(fs::path(string()), ec);
}

bool ossimFilename::isDir() const
{
    std::error_code ec;
    return !empty() && fs::is_directory(fs::path(string()), ec);
}

ossimString ossimFilename::ext() const
{
    const std::string name = file();
    // Only the last dot counts: "a.tar.gz" gives "gz". Searching the name without its folder keeps
    // the dot of "/v1.2/image" from starting an extension.
    const size_type dot = name.rfind('.');
    return dot == npos ? ossimString() : ossimString(name.substr(dot + 1));
}

ossimFilename ossimFilename::path() const
{
    const size_type slash = find_last_of("/\\");
    if (slash == npos)
        return ossimFilename();
    // A slash at position 0 is the root; cutting before it would leave an empty path, which means
    // no folder.
    return slash == 0 ? ossimFilename("/") : ossimFilename(substr(0, slash));
}

ossimFilename ossimFilename::file() const
{
    const size_type slash = find_last_of("/\\");
    return slash == npos ? *this : ossimFilename(substr(slash + 1));
}

ossimString ossimFilename::fileNoExtension() const
{
    const std::string name = file();
    const size_type dot = name.rfind('.');
    return dot == npos ? ossimString(name) : ossimString(name.substr(0, dot));
}

ossimFilename ossimFilename::noExtension() const
{
    const ossimFilename folder = path();
    const ossimString title = fileNoExtension();
    return folder.empty() ? ossimFilename(title) : folder.dirCat(title);
}

ossimFilename ossimFilename::setExtension(const std::string& e) const
{
    std::string x = e;
    // The leading dot is optional: "tif" and ".tif" both turn "/d/a.img" into "/d/a.tif". An empty
    // extension removes the old one.
    if (!x.empty() && x[0] == '.')
        x.erase(0, 1);
    return ossimFilename(noExtension() + (x.empty() ? std::string() : "." + x));
}

ossimFilename ossimFilename::dirCat(const std::string& name) const
{
    if (empty())
        return ossimFilename(name);
    if (back() == '/' || back() == '\\')
        return ossimFilename(*this + name);
    return ossimFilename(*this + "/" + name);
}

ossimFilename ossimFilename::findSiblingNoCase(const std::string& name) const
{
    const ossimFilename folder = path().empty() ? ossimFilename(".") : path();
    const ossimFilename exact = folder.dirCat(name);
    if (exact.isFile())
        return exact;
    // If several entries differ only in case, the first one the directory yields wins, and that
    // order is unspecified.
    const ossimString wanted = ossimString(name).downcase();
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(folder.string()), ec), end; !ec && it != end; it.increment(ec))
    {
        const std::string entry = it->path().filename().string();
        if (ossimString(entry).downcase() == wanted && it->is_regular_file(ec))
            return folder.dirCat(entry);
    }
    return ossimFilename();
}
