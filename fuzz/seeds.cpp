// Writes the seed corpora: fuzz_seeds <corpus folder>, one subfolder per target. The files are small
// fixtures built with the real writers where there is one.
#include "FuzzSupport.h"
#include "document/Kovlrecord.h"
#include "library/Kofactory.h"
#include "tools/devsim/ImageBuilder.h"
#include "tools/devsim/OnlineSim.h"
#include "tools/devsim/Simulator.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace verdolux;
using vltest::ImageBuilder;

namespace {

// Corpus folder that put writes below. main sets it before it calls the first generator.
std::filesystem::path root;

// The folder is made on demand and an existing file of that name is replaced, so the program can
// be run again over the same corpus. A literal passed as bytes ends at its first zero byte; data
// that holds zeros has to arrive as a string built with its length.
void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    std::filesystem::create_directories(root / target);
    std::ofstream(root / target / name, std::ios::binary) << bytes;
}

// Built from the iterator range, so zero bytes inside the image are kept.
std::string bytesOf(const ImageBuilder& b) { return std::string(b.bytes.begin(), b.bytes.end()); }

// one record of every kind, with a protocol and reference readings after the first time
ImageBuilder fullImage()
{
    ImageBuilder b;
    b.protocol("QY", vlfuzz::kQyProgram)
        .time(2020, 5, 1, 10, 20, 30)
        .qy(100, 10, 400, 12)
        .fo(100, 10)
        .ft(200, 20)
        .block(8, {1, 2, 3})
        .fo32(70000, 7)
        .ft32(80000, 8)
        .qy32(1, 2, 3, 4)
        .block(13, {9})
        .pri(5, 6)
        .ndvi(7, 8)
        .n(3, 0x40490FDB)
        .led4(1, 2, 3, 4)
        .gfp(-5)
        .alai(21, 1, 2, 45, 1000)
        .alai(22, 1, 2, 45, 1200)
        .bwi(1, 2, 3, 4)
        .od(32, 1, 2, 3)
        .od(33, 4, 5, 6)
        .sensor(48, 21.5f)
        .par(300)
        .par(65, 1, 2, 400)
        .par(66, 1, 2, 500)
        .gps(14, 5, 5025, true, 49, 50, 0, false)
        .light(1, 660, 50, 1234)
        .fixed(130, std::vector<unsigned char>(8, 1))
        .time(2020, 5, 1, 10, 21, 0)
        .fo(101, 11);
    return b;
}

// two sampling runs of the catalogue's program, the second with a reference reading and a note
ImageBuilder runImage()
{
    // Both runs carry the same program and the same samples; they differ in their time and in the
    // readings that follow the second.
    const std::vector<unsigned char> samples = vltest::sawtoothSamples(vlfuzz::kRunPoints);
    ImageBuilder b;
    b.time(2024, 3, 1, 8, 0, 0).protocol("Run", vlfuzz::kRunProgram).block(8, samples);
    b.time(2024, 3, 1, 8, 5, 0).protocol("Run", vlfuzz::kRunProgram).block(8, samples).fo(120, 12).par(65, 1, 2, 400);
    return b;
}

// A table of one row. Its id 3 is the one that the n record of fullImage names, so the records
// that are given this table can look that reading up.
TNTable table()
{
    TNTable t;
    TNTable::DATA e;
    e.id = 3;
    e.PlantName = "wheat";
    e.PartName = "leaf";
    e.ResultName = "N";
    e.SourceName = "lab";
    e.Version = "1";
    e.DataType = 1;
    e.Koef[0] = 1.5f;
    e.Koef[1] = -2.0f;
    t.insert(e);
    return t;
}

// the object's own data, as a record stores it
std::string stored(ko::TStorable& object)
{
    ko::TMStream s;
    object.write(s);
    // The size is passed on because the stream holds binary data; without it the string would end
    // at the first zero byte.
    return std::string(s.data, static_cast<size_t>(s.size()));
}

// an object file, under another class name when one is given
std::string saved(ko::TStorable& object, const std::string& className = {})
{
    // The class name comes first and the object's own data follows. Giving another name changes
    // the front alone: grellux.dat and record10.dat hold the same data behind different names.
    ko::TMStream s;
    if (className.empty())
        ko::writeClassName(s, object);
    else
        s << className;
    return std::string(s.data, static_cast<size_t>(s.size())) + stored(object);
}

void vldata()
{
    put("fuzz_vldata", "full.bin", bytesOf(fullImage()));
    // The small counterpart of the full image: one time and one reading.
    put("fuzz_vldata", "short.bin", bytesOf(ImageBuilder().time(2021, 1, 2, 3, 4, 5).fo(1, 2)));
}

void document()
{
    // One image and one table serve nearly all the generations below, so their files differ by
    // what each class stores and not by what was measured.
    ImageBuilder b = fullImage();
    TNTable t = table();
    TVerdoluxRecord plain(b.bytes);
    put("fuzz_document", "record.dat", saved(plain));
    TVerdoluxRecord10 r10(b.bytes);
    put("fuzz_document", "record10.dat", saved(r10));
    put("fuzz_document", "grellux.dat", saved(r10, "TGrelLux"));
    // The description and the note are set before the first save, so both files made from this
    // record hold them, the one under the 10a name and the one under its own.
    TVerdoluxRecord11 r11(b.bytes);
    r11.setDescription(0, "first");
    r11.note = "note";
    put("fuzz_document", "record10a.dat", saved(r11, "TVerdoluxRecord10a"));
    put("fuzz_document", "record11.dat", saved(r11));
    TVerdoluxRecord12 r12(b.bytes, &t);
    put("fuzz_document", "record12.dat", saved(r12));
    // One position fix, inserted into the records of generations 13 and 16 before they are saved.
    TGPSData::DATA fix;
    fix.time = vltest::packTime(2020, 5, 1, 10, 20, 0);
    fix.latitude = {49, 50.0, 'N'};
    fix.longitude = {14, 5.5, 'W'};
    TVerdoluxRecord13 r13(b.bytes, &t);
    r13.gpsData()->insert(fix);
    put("fuzz_document", "record13.dat", saved(r13));
    TVerdoluxRecord14 r14(b.bytes, &t);
    put("fuzz_document", "record14.dat", saved(r14));
    TVerdoluxRecord15 r15(b.bytes, &t);
    put("fuzz_document", "record15.dat", saved(r15));
    TVerdoluxRecord16 r16(b.bytes, &t);
    r16.gpsData()->insert(fix);
    put("fuzz_document", "record16.dat", saved(r16));
    ImageBuilder runs = runImage();
    TVerdoluxRecord16 measured(runs.bytes, &t);
    // Descriptions count from 0, so this one belongs to the second run of the image.
    measured.setDescription(1, "second");
    put("fuzz_document", "runs16.dat", saved(measured));

    // the heaviest model per byte a document can hold: a PAR reference every five bytes, in a record of an
    // older generation that keeps its own list and is converted to the newest
    ImageBuilder references;
    references.time(2020, 5, 1, 10, 0, 0);
    // The length is tested before a reading is added, so the image ends at the first length of
    // 7900 or more. At five bytes a reading that is 7904 at most.
    while (references.length() < 7900)
        references.par(66, 1, 2, 300);
    TVerdoluxRecord15 r15references(references.bytes, &t);
    put("fuzz_document", "references15.dat", saved(r15references));
    // no measurement, a description count of 0x7fffffff and zero bytes that would each be a text
    ko::TMStream lie;
    // The count promises 2147483647 texts while 8000 bytes follow. A reader that sized its list by
    // the count, before reading, would ask for memory that the file cannot justify.
    lie << std::string("TVerdoluxRecord10a") << 0 << 0x7fffffff;
    put("fuzz_document", "description-count.dat",
        std::string(lie.data, static_cast<size_t>(lie.size())) + std::string(8000, '\0'));
}

const char* const kXml[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n<a x='1' y=\"two\"><b>text</b><c/></a>\n",
    "<!DOCTYPE a><a><![CDATA[x < y]]><d z='3.5'>&amp;&lt;</d></a>",
    "<root><p t='TRUE'>1</p><p t='no'/></root>",
};

const char* const kFormulas[] = {
    "5-2*1-3*1\n2*(3+4)\n2^3^2\n1 + 2 > 2",
    "x = F{10ms}\nx = 10 ms\nz = 1 + x\nround(0-2.5)\ntrunc(1.9)",
    "average(F, 1, 7)\nintegral(F, 2, 6)\nmax(D)\nmaxi(F, 2, 5)\nmax(G)\nF{G}",
    "10^400\n7/0\n0^0.5\n1.5.2\n.5\n1e5\n\"text\"",
};

const char* const kNumerix[] = {
    "<?xml version='1.0'?><NUMERIX><G type='none'><FORMULA var='a' term='1'/><EXIST name='zz'/>"
    "<FORMULA var='b' term='2'/></G><G type='none'><NOEXIST name='a'/><FORMULA var='c/d' term='3'/></G></NUMERIX>",
    "<NUMERIX><G type='index'><EXIST name='L%d'/><FORMULA var='Q%d' term='L%d*2' accuracy='2' visible='yes'/>"
    "</G></NUMERIX>",
    "<NUMERIX><G type='i'><FORMULA var='v%03d' term='F{%d ms}+%d'/><NOEXIST name='v002'/></G></NUMERIX>",
};

void texts()
{
    // Raised before use and set back for each group, so the names start at 1: doc1.xml, doc2.xml
    // and so on.
    int i = 0;
    for (const char* x : kXml)
        put("fuzz_xml", "doc" + std::to_string(++i) + ".xml", x);
    i = 0;
    for (const char* f : kFormulas)
        put("fuzz_numerix", "formulas" + std::to_string(++i) + ".txt", f);
    i = 0;
    for (const char* n : kNumerix)
        put("fuzz_numcmd", "numerix" + std::to_string(++i) + ".xml", n);
}

void programs()
{
    // The length of 54 is needed because the program contains zero bytes. Taken as a C string it
    // would end after 27 bytes, at the zero that follows 0x0C.
    put("fuzz_protocol", "all.bin",
        std::string("\x03\x0A\x04\x0B\x05\x01\x02\x13\x01\x02\x09\x03\x04\x11\x03\x04\x0A\x01\x02\x03\x04"
                    "\x12\x01\x02\x03\x04\x0C\x00\x0A\x02\x0D\x01\x02\x00\x64\x00\x32\x03\x04"
                    "\x10\x01\x02\x00\x64\x00\x32\x03\x04\x06\x07\x08\x0E\x0F\xFF",
                    54));
    TNTable t = table();
    put("fuzz_ntable", "table.bin", stored(t));
}

void gps()
{
    // One track record of 16 bytes. The length is given because it holds zero bytes.
    const std::string record("\x4A\xA9\x50\x14\x19\x32\x85\x0E\x00\x00\x32\x31\x00\x00\x00\x00", 16);
    const std::string end("\xFF\xFF\xFF\xFF", 4);
    // The header is 8 letters, a zero byte and 7 filler characters, 16 bytes in all. The literal
    // is split after the zero because an octal escape takes up to three digits: joined, the zero
    // and the digits 1 and 2 would become one character.
    put("fuzz_gps", "evermore.bin",
        std::string("EverMore\0"
                    "1234567",
                    16) +
            record + record + end);
    // Again a header of 16 bytes: 13 characters, a zero byte and two fillers. The first record is
    // the one above with its first four bytes replaced.
    put("fuzz_gps", "evermore101.bin",
        std::string("EverMoreV1.01\0"
                    "xy",
                    16) +
            std::string("\x28\xA5\x42\x51", 4) + record.substr(4) + end);
    // Two bare records, with neither a header nor the end mark.
    put("fuzz_gps", "headerless.bin", record + record);
    put("fuzz_gps", "track.gpx",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\">\n<trk><name>t</name><trkseg>\n"
        "<trkpt lat=\"49.5\" lon=\"-14.25\"><ele>1</ele><time>2020-05-01T10:20:40Z</time></trkpt>\n"
        "<trkpt lat=\"49.6\" lon=\"-14.5\"><time>2020-05-01T10:21:00Z</time></trkpt>\n"
        "</trkseg></trk>\n</gpx>\n");
}

// An answer as text with a closing zero byte, so several answers can be joined and still be told
// apart.
std::string text(const std::string& t) { return t + '\0'; }

std::string calibrationTable()
{
    // The first row fills every text; the second leaves all of them empty and its coefficients at
    // 0, the smallest row that can be encoded with an id.
    devsim::Bytes b = devsim::encodeTable({{5, "Maize", "Leaf", "N", "SPAD", "2", 1, {1.5f, -2.0f, 0.0f, 4.0f}},
                                           {9, "", "", "", "", "", 0, {0.0f, 0.0f, 0.0f, 0.0f}}});
    return std::string(b.begin(), b.end());
}

// the answers to "MR" for an image: chunks of at most 256 bytes, each with the byte that makes its sum 0
std::string memoryAnswers(const std::string& image, bool firstChunkBad)
{
    // For an image of 600 bytes the chunks are 256, 256 and 88 bytes long, and with their check
    // bytes the answer takes 603. With firstChunkBad the first chunk is there twice, spoilt and
    // then correct, as a device would answer a repeated request.
    std::string out;
    for (std::size_t at = 0; at < image.size(); at += 256) {
        std::string chunk = image.substr(at, 256);
        // The check byte is computed over the chunk before it is appended to it.
        chunk += static_cast<char>(devsim::chunkChecksum(chunk));
        if (at == 0 && firstChunkBad) {
            std::string bad = chunk;
            // One more in the check byte makes the sum 1 instead of 0, while the data stays as it
            // was.
            bad.back() = static_cast<char>(bad.back() + 1);
            out += bad;
        }
        out += chunk;
    }
    return out;
}

void device()
{
    const std::string table = calibrationTable();
    // The answers are joined in the order they are read. This firmware sends its table between the
    // two "600" answers; the 1.2 answers below have none, as such a device is asked for no table
    // on its own.
    put("fuzz_connect", "firmware13.bin",
        text("Verdolux-VL100") + text("1.3.1.6") + text("65536") + text("600") + table + text("600"));
    put("fuzz_connect", "firmware12.bin", text("Verdolux-VL100") + text("1.2.1.5") + text("4096") + text("0"));
    put("fuzz_connect", "busy.bin", text("Verdolux-Busy") + text("1.3.1.6") + text("65536") + text("12") + text("\0"));
    put("fuzz_connect", "boot.bin", text("Verdolux-Boot") + text("1.3"));
    put("fuzz_connect", "other.bin", text("Lumetra-X2") + text("2.0"));
    // The same table bytes as in the connection seed, here as an answer by themselves.
    put("fuzz_table", "table.bin", table);
    put("fuzz_table", "empty.bin", std::string(1, '\0'));

    const std::string image = bytesOf(fullImage());
    // The second number is the image's length in decimal, so the chunks that follow add up to
    // exactly what was announced.
    const std::string answers = text("65536") + text(std::to_string(image.size()));
    put("fuzz_memory", "download.bin", answers + memoryAnswers(image, false));
    put("fuzz_memory", "retried.bin", answers + memoryAnswers(image, true));
    std::string large;
    // 120 time records one second apart, from 0:00:00 to 0:01:59.
    for (int i = 0; i < 120; ++i)
        large += bytesOf(ImageBuilder().time(2024, 3, 1, 0, i / 60, i % 60));
    put("fuzz_memory", "blocks.bin", text("4096") + text(std::to_string(large.size())) + memoryAnswers(large, false));

    devsim::OnlineConfig online = devsim::demoOnline();
    // Items before protocols, the order in which the online query asks for them.
    put("fuzz_online", "demo.bin", devsim::encodeItems(online) + devsim::encodeProtocols(online));
    // The faults are set after the good answers are written, because both seeds come from this one
    // configuration.
    online.faults.unknownRecord = true;
    online.faults.invalidClock = true;
    online.faults.garbageAfterEnd = "xy";
    put("fuzz_online", "faults.bin", devsim::encodeItems(online) + devsim::encodeProtocols(online));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <corpus folder>\n";
        return 2;
    }
    // The folder has to be known before the first put, and the record classes are registered
    // before document writes objects with their class names.
    root = argv[1];
    ko::initFactory();
    registerRecordClasses();
    vldata();
    document();
    texts();
    programs();
    gps();
    device();
    return 0;
}
