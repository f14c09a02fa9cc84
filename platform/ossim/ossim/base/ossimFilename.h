#pragma once

#include "ossim/base/ossimString.h"

/// A path. Keeps its case; extensions compare regardless of case.
class ossimFilename : public ossimString
{
public:
    ossimFilename() = default;
    ossimFilename(const std::string& s) : ossimString(s) {}
    ossimFilename(const char* s) : ossimString(s) {}
    ossimFilename(const ossimString& s) : ossimString(s) {}

    bool exists() const;
    bool isFile() const;
    bool isDir() const;
    /// Extension without the dot, as written.
    ossimString ext() const;
    /// Folder part without the trailing separator; empty when none.
    ossimFilename path() const;
    /// Name without the folder.
    ossimFilename file() const;
    /// Name without folder and extension.
    ossimString fileNoExtension() const;
    ossimFilename noExtension() const;
    ossimFilename setExtension(const std::string& e) const;
    ossimFilename dirCat(const std::string& name) const;
    /// Path of the entry of this file's folder whose name equals `name` regardless of case
    /// (the exact name first); empty when there is none.
    ossimFilename findSiblingNoCase(const std::string& name) const;
};
