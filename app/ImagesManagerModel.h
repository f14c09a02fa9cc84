#pragma once

// What the Images Manager does to the project without its widgets: adding images by file or by
// folder scan with the first image's format and proposed coordinate system, removing images,
// switching them in and out of the adjustment, centring the overview on one.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

class CProgressSink;
class CProjectState;
class CTRImage;

/// Works on the project state (not owned). User-interface thread; the add loops pump events
/// after every step and stop when m_bAbort is set.
class CImagesManagerModel
{
public:
    /// Compositions a folder scan adds.
    static const QStringList ScannedCompositions;

    explicit CImagesManagerModel(CProjectState& st) : m_st(st) {}

    /// Lets the operator confirm or change the proposed system (the coordinate-system dialog);
    /// true on OK. Without one the proposal is taken.
    std::function<bool()> m_confirmSystem;
    /// Chooses one text of a map of counts (text -> number of images; the band-composition
    /// choice); empty when cancelled. Without one the choice is cancelled.
    std::function<QString(const std::map<QString, int>&)> m_chooseComposition;
    CProgressSink* m_pProgress = nullptr; ///< the manager's bar; may be null
    int m_bAbort = 0;                     ///< set by Abort, polled by the add loops

    /// A file an add left out, and why.
    struct SSkippedFile
    {
        QString sPath;
        QString sReason;
    };

    /// The picked folder, then each of its immediate subfolders; in each, the files with the
    /// extensions til, xml, tif and img in that order (case of the extension ignored, paths as
    /// they are); once a folder gave a TIL its other extensions are not taken. GDAL's side
    /// files (*.aux.xml) are not images and are left out.
    static QStringList ScanFolder(const QString& sFolder);

    /// Adds the files in case-insensitive order (AddInOrder).
    int AddFiles(QStringList paths, bool bCountDuplicates, const std::vector<SSkippedFile>& scanSkipped = {});
    /// Adds the files in the order given. A file whose title an image of the project
    /// already has is skipped (counted when bCountDuplicates), as is one without RPC geometry.
    /// The first image fixes the project's image format; without a coordinate system the first
    /// image proposes one, and a failed or cancelled proposal stops the adding. Logs "%d images
    /// added" and, with skipped files, "%d images skipped: invalid or already imported", which
    /// is also shown; every skipped file is named with its reason, after those the caller
    /// passes in scanSkipped (files a folder scan left out). Returns the number added.
    int AddInOrder(const QStringList& paths, bool bCountDuplicates, const std::vector<SSkippedFile>& scanSkipped);

    /// The folder command after the pick: scans, groups by band composition, lets the operator
    /// choose the composition (and a multi-band list) when the project has none and several
    /// are found, and adds the files of the project's composition. The files of any other
    /// composition are named in the log and the summary box with their composition. The files
    /// are added in the order of the scan, so that the images' indices follow it. Returns
    /// the number added, -1 when nothing was to be added or the choice was cancelled.
    int AddFolder(const QString& sFolder);

    /// Proposes UTM on WGS84 in the zone of the image's corners that have a ground position
    /// (none: fails), lets the operator confirm it, and opens the image again in the new
    /// system. On failure or cancel both transformations are removed and 0 is returned.
    int ProposeCoordinateSystem(CTRImage& image);

    /// The UTM zone text ("%d N" or "%d S") of the mean of the corners; empty when none has
    /// a position.
    static QString ProposedZone(const std::vector<std::pair<double, double>>& lonLatCorners);

    /// Removes the images with these indexes, highest first, then purges the overview.
    void Remove(std::vector<int> indexes);
    /// Uses the images in the adjustment or not: footprints filled exactly when used,
    /// thumbnails visible when used and bPreview.
    void SetUse(const std::vector<int>& indexes, int bUse, bool bPreview);
    /// Centres the overview on the image's footprint at the current scale; false without one.
    bool CentreOn(int nImage) const;

private:
    /// Takes the image's format as the project's when the project has none.
    void TakeFormat(const CTRImage& image);
    bool HasImageNamed(const QString& sTitle) const;
    /// Logs and shows the files an add skipped (under "N images skipped: invalid or already
    /// imported") and those a folder scan left out, each named with its reason; nothing when both
    /// lists are empty.
    static void ReportSkipped(const std::vector<SSkippedFile>& addSkipped,
                              const std::vector<SSkippedFile>& scanSkipped);

    CProjectState& m_st;
};
