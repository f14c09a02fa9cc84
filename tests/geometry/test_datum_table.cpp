/*
 * Checks the datum table of CPQProjection, first as a whole and then through its lookups. The
 * table is static state shared by both tests, so each fills it before use and can run alone or in
 * either order. The first test fixes the size, the order, the names and the flags of the rows. The
 * second relies on that order where a name occurs twice, and checks that a failed lookup gives a
 * recognisable undefined datum instead of a row.
 */
#include "geometry/PQProjection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

TEST(DatumTable, HoldsEveryRowInOrder)
{
    CPQProjection::FillDatumTable();
    CPQProjection::FillDatumTable(); // filling again adds no row
    const std::vector<EPSGDatum>& t = CPQProjection::DatumTable();
    // A wrong size ends the test here, so front() and back() are not called on an empty table.
    ASSERT_EQ(t.size(), 237u);
    EXPECT_EQ(t.front().code, 6120);
    EXPECT_STREQ(t.front().name, "Greek");
    EXPECT_EQ(t.back().code, 6904);
    EXPECT_STREQ(t.back().name, "Lisbon 1890 (Lisbon)");

    // Codes ascend in table order; names are unique but for the two "Garoua" rows.
    std::set<std::string> names;
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        if (i > 0)
        {
            // Strictly greater, so a repeated code fails as well as one out of order.
            EXPECT_GT(t[i].code, t[i - 1].code) << i;
        }
        // name is an array inside the row, so sizeof is its capacity, and the text must leave room
        // for the terminating zero.
        EXPECT_LT(std::strlen(t[i].name), sizeof(t[i].name));
        if (!names.insert(t[i].name).second)
        {
            EXPECT_STREQ(t[i].name, "Garoua");
        }
    }
    // 237 rows less one repeated name: together with the check in the loop, "Garoua" occurs
    // exactly twice.
    EXPECT_EQ(names.size(), 236u);

    // The common rows and the other abbreviated ones, with the code of each.
    const std::map<int, std::pair<const char*, const char*>> common = {
        {6135, {"Old Hawaiian", "OHD"}}, {6167, {"New Zealand Geodetic Datum 2000", "NZGD2000"}},
        {6202, {"Australian Geodetic Datum 1966", "AGD66"}}, {6203, {"Australian Geodetic Datum 1984", "AGD84"}},
        {6230, {"European Datum 1950", "ED50"}}, {6231, {"European Datum 1987", "ED87"}},
        {6237, {"Hungarian Datum 1972", "HD72"}}, {6258, {"European Terrestrial Reference System 1989", "ETRS89"}},
        {6267, {"North American Datum 1927", "NAD27"}}, {6269, {"North American Datum 1983", "NAD83"}},
        {6272, {"New Zealand Geodetic Datum 1949", "GD49"}}, {6277, {"OSGB 1936", "OSGB36"}},
        {6278, {"OSGB 1970 (SN)", "OSGB70"}}, {6283, {"Geocentric Datum of Australia 1994", "GDA94"}},
        {6308, {"Stockholm 1938", "RT38"}}, {6314, {"Deutsches Hauptdreiecksnetz", "DHDN"}},
        {6322, {"World Geodetic System 1972", "WGS72"}}, {6326, {"World Geodetic System 1984", "WGS84"}},
        {6612, {"Japanese Geodetic Datum 2000", ""}}};
    const std::map<int, std::pair<const char*, const char*>> otherAbbreviated = {
        {6121, {"Greek Geodetic Reference System 1987", "GGRS87"}}, {6122, {"Average Terrestrial System 1977", "ATS77"}},
        {6123, {"Kartasto Koordinaati Jarjestelma 1966", "KKJ"}}, {6124, {"Rikets koordinatsystem 1990", "RT90"}},
        {6238, {"Indonesian Datum 1974", "ID74"}}, {6242, {"Jamaica 1969", "JAD69"}},
        {6275, {"Nouvelle Triangulation Francaise", "NTF"}}, {6814, {"Stockholm 1938 (Stockholm)", "RT38"}}};
    int nCommon = 0;
    for (const EPSGDatum& d : t)
    {
        SCOPED_TRACE(d.code);
        nCommon += d.common;
        const auto c = common.find(d.code);
        const auto o = otherAbbreviated.find(d.code);
        EXPECT_EQ(d.common, c != common.end() ? 1 : 0);
        if (c != common.end() || o != otherAbbreviated.end())
        {
            // Both maps have the same type, so one conditional can pick either iterator. A row
            // found in neither must have an empty abbreviation, but an empty one does not rule out
            // a common row: 6612 is common without any.
            const auto& [name, abbreviation] = (c != common.end() ? c : o)->second;
            EXPECT_STREQ(d.name, name);
            EXPECT_STREQ(d.abbreviation, abbreviation);
        }
        else
        {
            EXPECT_STREQ(d.abbreviation, "");
        }
    }
    // The loop walks the table and not the map, so a common code absent from the table would pass
    // unseen there. The sum of the flags, equal to the 19 entries of the map, exposes it.
    EXPECT_EQ(nCommon, 19);
}

TEST(DatumTable, LookupsByNameAndCode)
{
    CPQProjection::FillDatumTable();
    const EPSGDatum wgs84 = CPQProjection::FindDatumByName("World Geodetic System 1984");
    EXPECT_EQ(wgs84.code, 6326);
    EXPECT_STREQ(wgs84.abbreviation, "WGS84");
    EXPECT_EQ(wgs84.common, 1);

    const EPSGDatum mm = CPQProjection::FindDatumByName("Monte Mario");
    EXPECT_EQ(mm.code, 6265);
    EXPECT_STREQ(mm.abbreviation, "");
    EXPECT_EQ(mm.common, 0);

    EXPECT_EQ(CPQProjection::FindDatumByName("Garoua").code, 6197); // the first of two
    // The second "Garoua" row can be reached only by its code, since the search by name stops at
    // 6197.
    EXPECT_STREQ(CPQProjection::FindDatumByCode(6234).name, "Garoua");
    EXPECT_STREQ(CPQProjection::FindDatumByCode(6814).name, "Stockholm 1938 (Stockholm)");

    // No match (exact and case-sensitive) gives the undefined datum.
    for (const char* name : {"", "monte mario", "Monte Mario ", "Non Definito"})
    {
        SCOPED_TRACE(name);
        const EPSGDatum u = CPQProjection::FindDatumByName(name);
        EXPECT_EQ(u.code, -1);
        EXPECT_EQ(u.common, 0);
        EXPECT_STREQ(u.name, "Non Definito");
        EXPECT_STREQ(u.abbreviation, "Non Definito");
    }
    EXPECT_EQ(CPQProjection::FindDatumByName(nullptr).code, -1);
    // 4326 is the EPSG code of the WGS 84 coordinate system, while its datum has 6326; the two
    // must not be confused.
    EXPECT_EQ(CPQProjection::FindDatumByCode(4326).code, -1);
}
