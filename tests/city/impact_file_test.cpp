// The impact file's text: header, rows with the worked values, names, numbers in a comma-decimal locale,
// the backup name and the path beside the scene.
#include "city/impact_file.h"
#include "city/impact_path.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Only the fields AppendImpactRow reads are set, so each case controls the whole row.
CityBuilding Broken(int32_t frame, float magnitude, float ix, float iy, float iz, float peak)
{
    CityBuilding b;
    b.breakFrame = frame;
    b.magnitude = magnitude;
    b.windDir[0] = ix;
    b.windDir[1] = iy;
    b.windDir[2] = iz;
    b.peakWind = peak;
    return b;
}

// AppendImpactRow appends to the string it is given, so a fresh string isolates one row.
std::string Row(const CityBuilding& b, uint64_t handle, const wchar_t* name)
{
    std::string text;
    AppendImpactRow(text, b, handle, name);
    return text;
}

TEST(ImpactFile, HeaderIsTheMagicLineTheThresholdAndTheColumns)
{
    // The threshold is printed with one decimal, so 62.36 becomes 62.4.
    EXPECT_EQ(ImpactFileHeader(45.0f),
              "# BRWIMPACT 1\n"
              "# written by BrimwellTornado 1.0.5: the first frame the tornado's wind passed 45.0 m/s at each building\n"
              "# frame\thandle\tmag\tix\tiy\tiz\tcontacts\tname\n");
    const std::string odd = ImpactFileHeader(62.36f);
    EXPECT_NE(odd.find(" passed 62.4 m/s "), std::string::npos) << odd;
}

TEST(ImpactFile, RowsCarryTheWorkedValues)
{
    struct Case {
        const char* what;
        CityBuilding building;
        uint64_t handle;
        const wchar_t* name;
        const char* row;
    };
    // Columns: frame, handle, magnitude and direction at four decimals, then peakWind truncated to
    // an integer with a floor of 1 (47.9 gives 47, 0.4 gives 1), then the name. -0.00004 keeps its
    // sign as "-0.0000", as printf does.
    const Case cases[] = {
        {"2 m x 3 m at 50 m/s", Broken(17, 15.0f, 0.6f, 0.8f, 0.0f, 50.0f), 3, L"Town_Bldg000",
         "17\t3\t15.0000\t0.6000\t0.8000\t0.0000\t50\tTown_Bldg000\n"},
        {"0.5 m x 0.5 m at 50 m/s", Broken(4, 2.5f, -0.6f, 0.0f, -0.8f, 50.0f), 9, L"Shed",
         "4\t9\t2.5000\t-0.6000\t0.0000\t-0.8000\t50\tShed\n"},
        {"a peak of 47.9 is truncated", Broken(0, 1.0f, 1.0f, 0.0f, 0.0f, 47.9f), 1, L"A",
         "0\t1\t1.0000\t1.0000\t0.0000\t0.0000\t47\tA\n"},
        {"a peak below 1 counts as 1", Broken(2, 0.0f, 0.0f, 0.0f, 0.0f, 0.4f), 1, L"A",
         "2\t1\t0.0000\t0.0000\t0.0000\t0.0000\t1\tA\n"},
        {"handles past 2^31 stay unsigned", Broken(5, 1.0f, 0.0f, 1.0f, 0.0f, 60.0f), 4294967295ull, L"B",
         "5\t4294967295\t1.0000\t0.0000\t1.0000\t0.0000\t60\tB\n"},
        {"negative frames and rounding", Broken(-12, 1234.56789f, 0.00004f, -0.00004f, 0.99995f, 150.0f), 7,
         L"C", "-12\t7\t1234.5679\t0.0000\t-0.0000\t0.9999\t150\tC\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Row(c.building, c.handle, c.name), c.row) << c.what;
}

// Every number is written as the C library writes it in the "C" locale.
TEST(ImpactFile, NumbersMatchTheCLibrarysFixedFormat)
{
    const float values[] = {0.0f, -0.0f, 1e-5f, 0.00005f, 0.99995f, 2.5f, 15.0f, 47.9f, 123456.789f, -3.14159f, 1e9f};
    for (float v : values) {
        char expected[64];
        std::snprintf(expected, sizeof(expected), "%.4f", static_cast<double>(v));
        CityBuilding b = Broken(0, v, 0.0f, 0.0f, 0.0f, 1.0f);
        const std::string row = Row(b, 0, L"");
        // The row starts with "0\t0\t", four characters, so the magnitude column begins at index
        // 4.
        EXPECT_EQ(row.substr(4, row.find('\t', 4) - 4), expected) << v;
    }
}

TEST(ImpactFile, NamesBecomeSingleBytes)
{
    struct Case {
        const wchar_t* name;
        const char* written;
    };
    // Tabs, CR and LF become '_'. Each character above 0x7f becomes one '_', the emoji included.
    // DEL stays unchanged, and a null name writes nothing.
    const Case cases[] = {
        {L"Town_Bldg000", "Town_Bldg000"},
        {L"Main\tStreet", "Main_Street"},
        {L"Line\nFeed\rEnd", "Line_Feed_End"},
        {L"Caf\u00e9 Z\u00fcrich", "Caf_ Z_rich"},
        {L"\u6771\u4eac\u30bf\u30ef\u30fc", "_____"},
        {L"\u0424\u0430\u0431\u0440\u0438\u043a\u0430 7", "_______ 7"},
        {L"Storm \U0001F32A", "Storm _"},
        {L"del\x7f ok", "del\x7f ok"},
        {L"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ImpactFileName(c.name), c.written);
    EXPECT_EQ(ImpactFileName(nullptr), "");
}

// A locale whose numbers use a decimal comma, compiled into a scratch folder (the machine ships none). Only
// its numeric category is defined; localedef warns about the others and writes it all the same.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name carries the process id, so concurrent runs do not share or delete each
        // other's locale.
        folder = std::filesystem::temp_directory_path() / ("bwt_locale_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        {
            std::ofstream source(folder / "comma.src");
            source << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\n"
                      "END LC_NUMERIC\n";
        }
        const std::string command = "localedef -c -i '" + (folder / "comma.src").string() + "' -f UTF-8 '" +
                                    (folder / "comma.UTF-8").string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        // LOCPATH makes setlocale search the scratch folder for "comma.UTF-8".
        setenv("LOCPATH", folder.c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "comma.UTF-8")) GTEST_SKIP() << "localedef cannot build a locale here";
        char probe[16];
        // The probe checks that printf really uses a comma now; otherwise the test below would
        // prove nothing.
        std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale is not a decimal-comma one";
    }
    void TearDown() override
    {
        // LC_NUMERIC is reset to "C" so that later tests in the process print with a point again.
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
};

TEST_F(CommaLocale, NumbersKeepTheirDecimalPoint)
{
    // Even with printf using commas, the header and row must keep decimal points.
    EXPECT_NE(ImpactFileHeader(45.5f).find(" passed 45.5 m/s "), std::string::npos);
    EXPECT_EQ(Row(Broken(17, 15.0f, 0.6f, 0.8f, 0.0f, 50.0f), 3, L"A"),
              "17\t3\t15.0000\t0.6000\t0.8000\t0.0000\t50\tA\n");
}

TEST(ImpactPath, BackupAndSceneNames)
{
    // ".before_tornado" goes in before the final extension.
    EXPECT_EQ(ImpactBackupPath(L"D:\\work\\city_impact.txt"), L"D:\\work\\city_impact.before_tornado.txt");
    struct Case {
        const wchar_t* scene;
        const wchar_t* impact;
    };
    // Only a dot after the last separator, of either kind, ends the scene name; that extension is
    // dropped and "_impact.txt" appended. Dots in folder names are kept.
    const Case cases[] = {
        {L"D:\\work.old\\city.max", L"D:\\work.old\\city_impact.txt"},
        {L"D:\\work.old\\city", L"D:\\work.old\\city_impact.txt"},
        {L"D:/work.old/city.v2.max", L"D:/work.old/city.v2_impact.txt"},
        {L"city.max", L"city_impact.txt"},
        {L"/srv/a.b/c", L"/srv/a.b/c_impact.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(ImpactPathBesideScene(c.scene), c.impact) << c.scene;
}

}  // namespace
