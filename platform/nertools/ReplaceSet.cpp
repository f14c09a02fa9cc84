/*
 * Replaces a group of files as one step that can be resumed. Add writes each new content to a
 * staged file beside its target, and Commit lists the pairs in a journal before the first rename.
 * Until the journal exists, Cancel can drop everything; afterwards the only way is forward, and
 * NvtCompleteReplaceSet renames what is left and removes the journal. That function needs nothing
 * but the journal, so it can be run again after an interruption.
 */
#include "nertools/ReplaceSet.h"

#include "nertools/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{
const QByteArray kHeader = "replace set 1";
const QByteArray kEnd = "end";

// The name is fixed, "scan.tif" giving ".scan.tif.saving", so adding a target twice overwrites its
// staged content and the last one wins.
QString StagedPathOf(const QString& sTarget)
{
    const QFileInfo info(sTarget);
    return info.dir().filePath(QStringLiteral(".%1.saving").arg(info.fileName()));
}

QString FollowLink(const QString& sPath)
{
    const QFileInfo info(sPath);
    return info.isSymLink() ? info.symLinkTarget() : sPath;
}

QString Text(const QString& sPath, const QString& sReason)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(sPath), sReason);
}
} // namespace

CNvtReplaceSet::CNvtReplaceSet(const QString& sJournal) : m_sJournal(sJournal) {}

CNvtReplaceSet::~CNvtReplaceSet()
{
    Cancel();
}

// The first failure is remembered and blocks later calls of Add and Commit, so an incomplete set
// is never put in place.
bool CNvtReplaceSet::Add(const QString& sTarget, const QByteArray& content)
{
    if (m_bFailed)
        return false;
    const QString sResolved = FollowLink(sTarget);
    // A folder in the target's place would fail the rename after the journal is written: it is
    // refused while nothing is replaced yet.
    if (QFileInfo(sResolved).isDir())
    {
        m_bFailed = true;
        m_sFailedPath = sTarget;
        m_sReason = NvtSystemErrorText(EISDIR);
        return false;
    }
    // Staging beside the resolved target keeps the later rename within one folder, and a symbolic
    // link itself survives.
    const QString sStaged = StagedPathOf(sResolved);
    if (!NvtWriteFileFlushed(sStaged, content, sResolved, &m_sReason))
    {
        m_bFailed = true;
        m_sFailedPath = sTarget;
        return false;
    }
    m_staged.emplace_back(sStaged, sResolved);
    return true;
}

bool CNvtReplaceSet::Commit()
{
    if (m_bFailed)
        return false;
    const QDir folder = QFileInfo(m_sJournal).absoluteDir();
    QByteArray journal = kHeader + '\n';
    // Paths are stored relative to the journal's folder, one pair per line with a tab between
    // staged file and target.
    for (const auto& [sStaged, sTarget] : m_staged)
        journal += folder.relativeFilePath(sStaged).toUtf8() + '\t' + folder.relativeFilePath(sTarget).toUtf8() + '\n';
    journal += kEnd + '\n';
    if (!NvtWriteFileReplacing(m_sJournal, journal, &m_sReason))
    {
        m_bFailed = true;
        m_sFailedPath = m_sJournal;
        Cancel();
        return false;
    }
    m_staged.clear(); // from here on the journal owns them
    QString sError;
    // On failure the journal and the staged files not yet renamed stay on the disk, so a later run
    // can finish the set.
    if (!NvtCompleteReplaceSet(m_sJournal, &sError))
    {
        m_bFailed = true;
        m_sFailedPath = m_sJournal;
        m_sReason = sError;
        return false;
    }
    return true;
}

void CNvtReplaceSet::Cancel()
{
    for (const auto& staged : m_staged)
        QFile::remove(staged.first);
    m_staged.clear();
}

QString CNvtReplaceSet::FailureText() const
{
    return Text(m_sFailedPath, m_sReason);
}

int NvtCompleteReplaceSet(const QString& sJournal, QString* psError)
{
    QFile file(sJournal);
    if (!file.exists())
        return 1;
    const auto fail = [psError](const QString& sPath, const QString& sReason) {
        if (psError)
            *psError = Text(sPath, sReason);
        return 0;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(sJournal, file.errorString());
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The final line feed makes split end with an empty item. An empty set therefore has three
    // items, and one pair makes four, with the pair at index 1.
    file.close();
    // Written in one replacing write, a journal is whole or absent: anything else is not ours.
    if (lines.size() < 3 || lines.front() != kHeader || lines[lines.size() - 2] != kEnd || !lines.back().isEmpty())
        return fail(sJournal, QStringLiteral("not a journal of this program"));
    const QDir folder = QFileInfo(sJournal).absoluteDir();
    // All pairs are parsed before the first rename, so a malformed line stops the run while no
    // target has changed.
    std::vector<std::pair<QString, QString>> pairs;
    for (qsizetype i = 1; i + 2 < lines.size(); ++i)
    {
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() != 2 || fields[0].isEmpty() || fields[1].isEmpty())
            return fail(sJournal, QStringLiteral("not a journal of this program"));
        pairs.emplace_back(QDir::cleanPath(folder.filePath(QString::fromUtf8(fields[0]))),
                           QDir::cleanPath(folder.filePath(QString::fromUtf8(fields[1]))));
    }
    for (const auto& [sStaged, sTarget] : pairs)
    {
        if (!QFileInfo::exists(sStaged))
            continue; // renamed before the interruption
        QString sReason;
        if (!NvtRenameFlushed(sStaged, sTarget, &sReason))
            return fail(sTarget, sReason);
    }
    // Removed last: as long as a rename is outstanding, the journal is the only record of it.
    if (!file.remove())
        return fail(sJournal, file.errorString());
    return 1;
}
