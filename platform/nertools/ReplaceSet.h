#pragma once

// Files replaced as one unit. Each new content is first written and flushed to the disk beside
// its target (".<name>.saving"); then a journal naming every pair is written in one replacing
// write, the renames follow, and the journal goes. Killed before the journal exists, the previous
// files are all in place; killed after, the journal names what is left to rename, and
// NvtCompleteReplaceSet finishes it before the files are read again.
//
// The journal is text (UTF-8): the line "replace set 1", one line per file with the staged and
// the target path separated by a tab (relative to the journal's folder), then the line "end".

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

class CNvtReplaceSet
{
public:
    explicit CNvtReplaceSet(const QString& sJournal);
    /// Removes what was staged and not committed.
    ~CNvtReplaceSet();
    CNvtReplaceSet(const CNvtReplaceSet&) = delete;
    CNvtReplaceSet& operator=(const CNvtReplaceSet&) = delete;

    /// Writes the content that is to replace sTarget (a symbolic link is followed). false when it
    /// cannot be written: FailedPath() and Reason() say where and why, and the set can only be
    /// cancelled.
    bool Add(const QString& sTarget, const QByteArray& content);
    /// Replaces every target. false when the journal cannot be written (nothing was replaced, the
    /// staged files are removed) or a rename fails after it (the journal stays, and the next
    /// NvtCompleteReplaceSet finishes the set); FailedPath() and Reason() say where and why.
    bool Commit();
    /// Removes the staged files; the targets stay as they were.
    void Cancel();

    const QString& FailedPath() const { return m_sFailedPath; }
    const QString& Reason() const { return m_sReason; }
    /// "<path>: <reason>" of the failure, with native separators.
    QString FailureText() const;

private:
    QString m_sJournal;
    std::vector<std::pair<QString, QString>> m_staged; ///< staged path, target
    bool m_bFailed = false;
    QString m_sFailedPath;
    QString m_sReason;
};

/// Finishes the set of an interrupted commit: renames every staged file the journal sJournal
/// names that is still there over its target, then removes the journal. Returns 1 when there is
/// no journal or the set is complete; 0 with "<path>: <reason>" in *psError when the journal
/// cannot be read or a rename fails (the journal then stays).
int NvtCompleteReplaceSet(const QString& sJournal, QString* psError = nullptr);
