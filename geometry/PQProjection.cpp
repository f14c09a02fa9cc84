/*
 * Holds the EPSG geodetic datums as a constant array and serves them from a run-time table of
 * self-contained records, searched by name or by code. FillDatumTable has to run before the first
 * lookup: it turns every array row into an EPSGDatum in the one table that DatumTable owns, and
 * both searches walk that same table. Until then the table is empty and each search ends in the
 * undefined datum, just as it does for an unknown name or code. Results are copies, so they stay
 * valid when the table is filled again.
 */
#include "geometry/PQProjection.h"

#include <cstring>

namespace
{

// Source form of one datum. The texts are pointers to string literals, which live as long as the
// program; MakeDatum copies them into the fixed buffers of EPSGDatum. The initializers are
// positional, so the order of these fields must match the rows below.
struct DatumRow
{
    int common;
    int code;
    const char* name;
    const char* abbreviation;
};

// EPSG geodetic datums: common flag, datum code, name, abbreviation.
const DatumRow kDatumRows[] = {
    {0, 6120, "Greek", ""},
    {0, 6121, "Greek Geodetic Reference System 1987", "GGRS87"},
    {0, 6122, "Average Terrestrial System 1977", "ATS77"},
    {0, 6123, "Kartasto Koordinaati Jarjestelma 1966", "KKJ"},
    {0, 6124, "Rikets koordinatsystem 1990", "RT90"},
    {0, 6125, "Samboja", ""},
    {0, 6126, "Lithuania 1994 (ETRS89)", ""},
    {0, 6127, "Tete", ""},
    {0, 6128, "Madzansua", ""},
    {0, 6129, "Observatario", ""},
    {0, 6130, "Moznet (ITRF94)", ""},
    {0, 6131, "Indian 1960", ""},
    {0, 6132, "Final Datum 1958", ""},
    {0, 6133, "Estonia 1992", ""},
    {0, 6134, "PDO Survey Datum 1993", ""},
    {1, 6135, "Old Hawaiian", "OHD"},
    {0, 6136, "St. Lawrence Island", ""},
    {0, 6137, "St. Paul Island", ""},
    {0, 6138, "St. George Island", ""},
    {0, 6139, "Puerto Rico", ""},
    {0, 6140, "NAD83 Canadian Spatial Reference System", ""},
    {0, 6141, "Israel", ""},
    {0, 6142, "Locodjo 1965", ""},
    {0, 6143, "Abidjan 1987", ""},
    {0, 6144, "Kalianpur 1937", ""},
    {0, 6145, "Kalianpur 1962", ""},
    {0, 6146, "Kalianpur 1975", ""},
    {0, 6147, "Hanoi 1972", ""},
    {0, 6148, "Hartebeesthoek94", ""},
    {0, 6149, "CH1903", ""},
    {0, 6150, "CH1903+", ""},
    {0, 6151, "Swiss Terrestrial Reference Frame 1995", ""},
    {0, 6152, "NAD83 (High Accuracy Regional Network)", ""},
    {0, 6153, "Rassadiran", ""},
    {0, 6154, "European Datum 1950(1977)", ""},
    {0, 6155, "Dabola 1981", ""},
    {0, 6156, "Jednotne Trigonometricke Site Katastralni", ""},
    {0, 6157, "Mount Dillon", ""},
    {0, 6158, "Naparima 1955", ""},
    {0, 6159, "European Libyan Datum 1979", ""},
    {0, 6160, "Chos Malal 1914", ""},
    {0, 6161, "Pampa del Castillo", ""},
    {0, 6162, "Korean Datum 1985", ""},
    {0, 6163, "Yemen National Geodetic Network 1996", ""},
    {0, 6164, "South Yemen", ""},
    {0, 6165, "Bissau", ""},
    {0, 6166, "Korean Datum 1995", ""},
    {1, 6167, "New Zealand Geodetic Datum 2000", "NZGD2000"},
    {0, 6168, "Accra", ""},
    {0, 6169, "American Samoa 1962", ""},
    {0, 6170, "Sistema de Referencia Geocentrico para America del Sur", ""},
    {0, 6171, "Reseau Geodesique Francais 1993", ""},
    {0, 6172, "Posiciones Geodesicas Argentinas", ""},
    {0, 6173, "IRENET95", ""},
    {0, 6174, "Sierra Leone Colony 1924", ""},
    {0, 6175, "Sierra Leone 1968", ""},
    {0, 6176, "Australian Antarctic Datum 1998", ""},
    {0, 6178, "Pulkovo 1942/83", ""},
    {0, 6179, "Pulkovo 1942/58", ""},
    {0, 6180, "Estonia 1997", ""},
    {0, 6181, "Luxembourg 1930", ""},
    {0, 6182, "Azores Occidental Islands 1939", ""},
    {0, 6183, "Azores Central Islands 1948", ""},
    {0, 6184, "Azores Oriental Islands 1940", ""},
    {0, 6185, "Madeira 1936", ""},
    {0, 6188, "OSNI 1952", ""},
    {0, 6189, "Red Geodesica Venezolana", ""},
    {0, 6190, "Posiciones Geodesicas Argentinas 1998", ""},
    {0, 6191, "Albanian 1987", ""},
    {0, 6192, "Douala 1948", ""},
    {0, 6193, "Manoca 1962", ""},
    {0, 6194, "Qornoq 1927", ""},
    {0, 6195, "Scoresbysund 1952", ""},
    {0, 6196, "Ammassalik 1958", ""},
    {0, 6197, "Garoua", ""},
    {0, 6198, "Kousseri", ""},
    {0, 6199, "Egypt 1930", ""},
    {0, 6200, "Pulkovo 1995", ""},
    {0, 6201, "Adindan", ""},
    {1, 6202, "Australian Geodetic Datum 1966", "AGD66"},
    {1, 6203, "Australian Geodetic Datum 1984", "AGD84"},
    {0, 6204, "Ain el Abd 1970", ""},
    {0, 6205, "Afgooye", ""},
    {0, 6206, "Agadez", ""},
    {0, 6207, "Lisbon 1937", ""},
    {0, 6208, "Aratu", ""},
    {0, 6209, "Arc 1950", ""},
    {0, 6210, "Arc 1960", ""},
    {0, 6211, "Batavia", ""},
    {0, 6212, "Barbados 1938", ""},
    {0, 6213, "Beduaram", ""},
    {0, 6214, "Beijing 1954", ""},
    {0, 6215, "Reseau National Belge 1950", ""},
    {0, 6216, "Bermuda 1957", ""},
    {0, 6218, "Bogota 1975", ""},
    {0, 6219, "Bukit Rimpah", ""},
    {0, 6220, "Camacupa", ""},
    {0, 6221, "Campo Inchauspe", ""},
    {0, 6222, "Cape", ""},
    {0, 6223, "Carthage", ""},
    {0, 6224, "Chua", ""},
    {0, 6225, "Corrego Alegre", ""},
    {0, 6226, "Cote d'Ivoire", ""},
    {0, 6227, "Deir ez Zor", ""},
    {0, 6228, "Douala", ""},
    {0, 6229, "Egypt 1907", ""},
    {1, 6230, "European Datum 1950", "ED50"},
    {1, 6231, "European Datum 1987", "ED87"},
    {0, 6232, "Fahud", ""},
    {0, 6233, "Gandajika 1970", ""},
    {0, 6234, "Garoua", ""},
    {0, 6235, "Guyane Francaise", ""},
    {0, 6236, "Hu Tzu Shan", ""},
    {1, 6237, "Hungarian Datum 1972", "HD72"},
    {0, 6238, "Indonesian Datum 1974", "ID74"},
    {0, 6239, "Indian 1954", ""},
    {0, 6240, "Indian 1975", ""},
    {0, 6241, "Jamaica 1875", ""},
    {0, 6242, "Jamaica 1969", "JAD69"},
    {0, 6243, "Kalianpur 1880", ""},
    {0, 6244, "Kandawala", ""},
    {0, 6245, "Kertau", ""},
    {0, 6246, "Kuwait Oil Company", ""},
    {0, 6247, "La Canoa", ""},
    {0, 6248, "Provisional South American Datum 1956", ""},
    {0, 6249, "Lake", ""},
    {0, 6250, "Leigon", ""},
    {0, 6251, "Liberia 1964", ""},
    {0, 6252, "Lome", ""},
    {0, 6253, "Luzon 1911", ""},
    {0, 6254, "Hito XVIII 1963", ""},
    {0, 6255, "Herat North", ""},
    {0, 6256, "Mahe 1971", ""},
    {0, 6257, "Makassar", ""},
    {1, 6258, "European Terrestrial Reference System 1989", "ETRS89"},
    {0, 6259, "Malongo 1987", ""},
    {0, 6260, "Manoca", ""},
    {0, 6261, "Merchich", ""},
    {0, 6262, "Massawa", ""},
    {0, 6263, "Minna", ""},
    {0, 6264, "Mhast", ""},
    {0, 6265, "Monte Mario", ""},
    {0, 6266, "M'poraloko", ""},
    {1, 6267, "North American Datum 1927", "NAD27"},
    {0, 6268, "NAD Michigan", ""},
    {1, 6269, "North American Datum 1983", "NAD83"},
    {0, 6270, "Nahrwan 1967", ""},
    {0, 6271, "Naparima 1972", ""},
    {1, 6272, "New Zealand Geodetic Datum 1949", "GD49"},
    {0, 6273, "NGO 1948", ""},
    {0, 6274, "Datum 73", ""},
    {0, 6275, "Nouvelle Triangulation Francaise", "NTF"},
    {0, 6276, "NSWC 9Z-2", ""},
    {1, 6277, "OSGB 1936", "OSGB36"},
    {1, 6278, "OSGB 1970 (SN)", "OSGB70"},
    {0, 6279, "OS (SN) 1980", ""},
    {0, 6280, "Padang 1884", ""},
    {0, 6281, "Palestine 1923", ""},
    {0, 6282, "Congo 1960 Pointe Noire", ""},
    {1, 6283, "Geocentric Datum of Australia 1994", "GDA94"},
    {0, 6284, "Pulkovo 1942", ""},
    {0, 6285, "Qatar 1974", ""},
    {0, 6286, "Qatar 1948", ""},
    {0, 6287, "Qornoq", ""},
    {0, 6288, "Loma Quintana", ""},
    {0, 6289, "Amersfoort", ""},
    {0, 6291, "South American Datum 1969", ""},
    {0, 6292, "Sapper Hill 1943", ""},
    {0, 6293, "Schwarzeck", ""},
    {0, 6294, "Segora", ""},
    {0, 6295, "Serindung", ""},
    {0, 6296, "Sudan", ""},
    {0, 6297, "Tananarive 1925", ""},
    {0, 6298, "Timbalai 1948", ""},
    {0, 6299, "TM65", ""},
    {0, 6300, "TM75", ""},
    {0, 6301, "Tokyo", ""},
    {0, 6302, "Trinidad 1903", ""},
    {0, 6303, "Trucial Coast 1948", ""},
    {0, 6304, "Voirol 1875", ""},
    {0, 6306, "Bern 1938", ""},
    {0, 6307, "Nord Sahara 1959", ""},
    {1, 6308, "Stockholm 1938", "RT38"},
    {0, 6309, "Yacare", ""},
    {0, 6310, "Yoff", ""},
    {0, 6311, "Zanderij", ""},
    {0, 6312, "Militar-Geographische Institut", ""},
    {0, 6313, "Reseau National Belge 1972", ""},
    {1, 6314, "Deutsches Hauptdreiecksnetz", "DHDN"},
    {0, 6315, "Conakry 1905", ""},
    {0, 6316, "Dealul Piscului 1933", ""},
    {0, 6317, "Dealul Piscului 1970", ""},
    {0, 6318, "National Geodetic Network", ""},
    {0, 6319, "Kuwait Utility", ""},
    {1, 6322, "World Geodetic System 1972", "WGS72"},
    {0, 6324, "WGS 72 Transit Broadcast Ephemeris", ""},
    {1, 6326, "World Geodetic System 1984", "WGS84"},
    {0, 6600, "Anguilla 1957", ""},
    {0, 6601, "Antigua 1943", ""},
    {0, 6602, "Dominica 1945", ""},
    {0, 6603, "Grenada 1953", ""},
    {0, 6604, "Montserrat 1958", ""},
    {0, 6605, "St. Kitts 1955", ""},
    {0, 6606, "St. Lucia 1955", ""},
    {0, 6607, "St. Vincent 1945", ""},
    {0, 6608, "North American Datum 1927 (1976)", ""},
    {0, 6609, "North American Datum 1927 (CGQ77)", ""},
    {0, 6610, "Xian 1980", ""},
    {0, 6611, "Hong Kong 1980", ""},
    {1, 6612, "Japanese Geodetic Datum 2000", ""},
    {0, 6613, "Gunung Segara", ""},
    {0, 6614, "Qatar National Datum 1995", ""},
    {0, 6615, "Porto Santo", ""},
    {0, 6616, "Selvagem Grande", ""},
    {0, 6801, "CH1903 (Bern)", ""},
    {0, 6802, "Bogota 1975 (Bogota)", ""},
    {0, 6803, "Lisbon 1937 (Lisbon)", ""},
    {0, 6804, "Makassar (Jakarta)", ""},
    {0, 6805, "Militar-Geographische Institut (Ferro)", ""},
    {0, 6806, "Monte Mario (Rome)", ""},
    {0, 6807, "Nouvelle Triangulation Francaise (Paris)", ""},
    {0, 6808, "Padang 1884 (Jakarta)", ""},
    {0, 6809, "Reseau National Belge 1950 (Brussels)", ""},
    {0, 6810, "Tananarive 1925 (Paris)", ""},
    {0, 6811, "Voirol 1875 (Paris)", ""},
    {0, 6813, "Batavia (Jakarta)", ""},
    {0, 6814, "Stockholm 1938 (Stockholm)", "RT38"},
    {0, 6815, "Greek (Athens)", ""},
    {0, 6816, "Carthage (Paris)", ""},
    {0, 6817, "NGO 1948 (Oslo)", ""},
    {0, 6818, "S-JTSK (Ferro)", ""},
    {0, 6819, "Nord Sahara 1959 (Paris)", ""},
    {0, 6820, "Gunung Segara (Jakarta)", ""},
    {0, 6901, "Ancienne Triangulation Francaise (Paris)", ""},
    {0, 6902, "Nord de Guerre (Paris)", ""},
    {0, 6903, "Madrid 1870 (Madrid)", ""},
    {0, 6904, "Lisbon 1890 (Lisbon)", ""},
};

// Stops the build when a row is added or removed without changing DatumCount to match, so the
// constant equals the table's size after FillDatumTable. It checks the number of rows only: a
// repeated code or name still compiles, and the searches then return the earlier row.
static_assert(sizeof(kDatumRows) / sizeof(kDatumRows[0]) == CPQProjection::DatumCount);

// Builds the record for both the table rows and the undefined datum. Both texts must be non-null,
// because strncpy reads them without a check.
EPSGDatum MakeDatum(int common, int code, const char* name, const char* abbreviation)
{
    EPSGDatum d;
    d.common = common ? 1 : 0;
    d.code = code;
    // The copy stops one byte before the end of the buffer, and the initializers of EPSGDatum have
    // already zeroed that last byte, so the text stays terminated even when it is cut. A name of
    // 70 characters would keep its first 63, and a search for the full name would then miss it;
    // the longest name in the array has 54 and fits.
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    std::strncpy(d.abbreviation, abbreviation, sizeof(d.abbreviation) - 1);
    return d;
}

} // namespace

// The vector is created on the first call, so it exists whichever method asks first, even during
// the static initialization of other code. The language makes only its creation thread-safe;
// filling it must not overlap a search on another thread.
std::vector<EPSGDatum>& CPQProjection::DatumTable()
{
    static std::vector<EPSGDatum> table;
    return table;
}

void CPQProjection::FillDatumTable()
{
    std::vector<EPSGDatum>& table = DatumTable();
    // Clearing first makes a repeated call rebuild the same rows instead of doubling them.
    // References and iterators into the table do not survive it.
    table.clear();
    // Reserving the full count up front lets the loop append without reallocating.
    table.reserve(DatumCount);
    for (const DatumRow& row : kDatumRows)
        table.push_back(MakeDatum(row.common, row.code, row.name, row.abbreviation));
}

// The result of a failed search, built on each call and not stored in the table. Code -1 is the
// mark to test for, since no row uses it; searching for -1 therefore comes back with this same
// record.
EPSGDatum CPQProjection::UndefinedDatum()
{
    return MakeDatum(0, -1, "Non Definito", "Non Definito");
}

// Compares the full name byte by byte, so case, spacing and unaccented spelling must be as in the
// array, and abbreviations are not searched: "World Geodetic System 1984" gives code 6326, while
// "WGS84" gives the undefined datum. The first match in table order wins. "Garoua" stands under
// both 6197 and 6234, so the name gives 6197 and the other row can be reached only by its code.
EPSGDatum CPQProjection::FindDatumByName(const char* name)
{
    // A null name skips the search, because strcmp must not be given a null pointer.
    if (name)
        for (const EPSGDatum& d : DatumTable())
            if (std::strcmp(d.name, name) == 0)
                return d;
    return UndefinedDatum();
}

// Walks the table from the start, so the rows need no sorting by code. Code 6326 gives "World
// Geodetic System 1984"; 6177, which no row has, gives the undefined datum. Unlike the name, the
// code tells every row apart, so it is the key to keep when a datum must be found again.
EPSGDatum CPQProjection::FindDatumByCode(int code)
{
    for (const EPSGDatum& d : DatumTable())
        if (d.code == code)
            return d;
    return UndefinedDatum();
}
