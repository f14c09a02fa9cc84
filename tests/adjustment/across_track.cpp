// Prints, per image pair, the across-track error of independent matches through the supplied RPC
// models and, given folders of refined models (<image>.geom), through each of them, with each
// refined model's drift from its supplied one. Run by hand:
//   across_track [--dem FILE [--ellipsoidal]] [--image FILE]... [GEOM_FOLDER]...
// Without images, the real triplet; without a DEM, its dem_msl.tif (heights above mean sea level).
#include "support/IndependentMatches.h"
#include "support/TestData.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    std::string sDem;
    bool bMsl = true;
    std::vector<std::string> images;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--dem") && i + 1 < argc)
            sDem = argv[++i];
        else if (!std::strcmp(argv[i], "--ellipsoidal"))
            bMsl = false;
        else if (!std::strcmp(argv[i], "--image") && i + 1 < argc)
            images.push_back(argv[++i]);
        else if (argv[i][0] == '-')
        {
            std::fprintf(stderr,
                         "usage: %s [--dem FILE [--ellipsoidal]] [--image FILE]... [GEOM_FOLDER]...\n",
                         argv[0]);
            return 2;
        }
        else
            folders.push_back(argv[i]);
    }
    if (sDem.empty())
        sDem = TestDataPathStd("pleiades-triplet/dem_msl.tif");
    if (images.empty())
        for (int k = 1; k <= 3; ++k)
            images.push_back(TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(k)));

    std::string sError;
    const std::optional<CPlainDem> dem = CPlainDem::Open(sDem, bMsl, sError);
    if (!dem)
    {
        std::fprintf(stderr, "%s\n", sError.c_str());
        return 1;
    }
    std::vector<CPlainRpc> supplied;
    for (const std::string& s : images)
    {
        std::optional<CPlainRpc> m = CPlainRpc::FromImage(s, sError);
        if (!m)
        {
            std::fprintf(stderr, "%s\n", sError.c_str());
            return 1;
        }
        supplied.push_back(*m);
    }
    // Refined models per folder, in the order of the images; a missing one is reported and skipped.
    std::vector<std::vector<std::optional<CPlainRpc>>> refined(folders.size());
    for (size_t f = 0; f < folders.size(); ++f)
        for (size_t k = 0; k < images.size(); ++k)
        {
            const QFileInfo info(QString::fromStdString(images[k]));
            const QString sGeom =
                QDir(QString::fromStdString(folders[f])).filePath(info.completeBaseName() + ".geom");
            refined[f].push_back(CPlainRpc::FromGeom(sGeom.toStdString(), supplied[k], sError));
            if (!refined[f].back())
                std::printf("%s\n", sError.c_str());
            else
                std::printf("%s: drift from the supplied model %.3f px\n", sGeom.toUtf8().constData(),
                            ModelDrift(supplied[k], *refined[f].back(), *dem));
        }

    std::printf("%-24s %7s %-10s %10s %10s\n", "pair", "matches", "models", "mean |px|", "signed px");
    for (size_t a = 0; a < images.size(); ++a)
        for (size_t b = a + 1; b < images.size(); ++b)
        {
            const std::vector<SPlainMatch> matches = MatchIndependently(images[a], images[b]);
            const std::string sPair =
                QFileInfo(QString::fromStdString(images[a])).completeBaseName().toStdString() + " / "
                + QFileInfo(QString::fromStdString(images[b])).completeBaseName().toStdString();
            auto print = [&](const std::string& sModels, const CPlainRpc& ma, const CPlainRpc& mb) {
                const SAcrossTrack e = AcrossTrackError(matches, ma, mb, *dem);
                std::printf("%-24s %7d %-10s %10.3f %10.3f\n", sPair.c_str(), e.nUsed, sModels.c_str(),
                            e.dMeanAbs, e.dSignedMean);
            };
            print("supplied", supplied[a], supplied[b]);
            for (size_t f = 0; f < folders.size(); ++f)
                if (refined[f][a] && refined[f][b])
                    print("refined " + std::to_string(f + 1), *refined[f][a], *refined[f][b]);
        }
    return 0;
}
