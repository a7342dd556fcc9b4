/*
 * Drives the export dialog without a user: datasets with chosen type names go in, and the check
 * boxes, the switches and the result of the OK handler are read back. The tests call the handlers
 * directly and never run the dialog modally, so the file choice and the replace question are
 * answered by a scripted prompts object that also records them. Settings pass between a test and
 * the dialog through the "Export10" section of IniRegistry, which the fixture pairs with a
 * temporary configuration folder.
 */
#include "app/Wsexport16.h"

#include "dataset/koLuxData.h"
#include "library/IniRegistry.h"
#include "support/TempFolder.h"
#include "ui/Prompts.h"
#include "ui/Text.h"

#include "app/AppFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>

#include <deque>
#include <fstream>

namespace {

void ensureApp() { app::test::qtApp(); }

// Minimal item whose only content is its name; the remaining overrides do nothing and exist so
// that the class can be instantiated.
class NamedItem : public verdolux::TLuxItem {
public:
    explicit NamedItem(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void paint(ko::TCanvas&, ko::TRect&) const override {}
    void compute(verdolux::TComputeEvent&) override {}
    std::string jsonMembers(verdolux::JSON&) const override { return {}; }
    void fillValues(verdolux::TMapValues&) const override {}

private:
    std::string name_;
};

// Builds one dataset per string and releases them all at the end of its scope. The tests declare
// it before the dialog, so the dialog is destroyed first and the pointers it was given stay valid
// throughout its life.
struct Datasets {
    explicit Datasets(const std::vector<std::string>& types)
    {
        for (const std::string& type : types) {
            verdolux::TVerdoTime time = 0;
            auto* dataset = new verdolux::TLuxDataset(&time, nullptr);
            // An empty string leaves the dataset without items, which is how a test asks for one
            // that has no type name.
            if (!type.empty())
                dataset->add(verdolux::makeItem<NamedItem>(type));
            list.push_back(dataset);
        }
    }
    ~Datasets()
    {
        for (verdolux::TLuxDataset* d : list)
            d->release();
    }
    std::vector<verdolux::TLuxDataset*> list;
};

// Answers the save dialog and the message boxes from a script and records the questions.
class ExportPrompts : public ui::Prompts {
public:
    ui::Answer showMessage(ui::MsgKind, const QString& text, ui::Buttons, bool) override
    {
        messages.push_back(ui::fromQString(text));
        return answer;
    }
    std::optional<std::string> openFile(const ui::FileDialog&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const ui::FileDialog& dialog) override
    {
        dialogs.push_back(dialog);
        return file;
    }

    // Left empty, it stands for a user who cancels the save dialog.
    std::optional<std::string> file;
    ui::Answer answer = ui::Answer::Yes;
    std::vector<std::string> messages;
    std::vector<ui::FileDialog> dialogs;
};

class ExportDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
        ui::setPrompts(&prompts);
    }
    void TearDown() override { ui::setPrompts(nullptr); }

    // A stored switch reads as 0 or 1, so the fallback of -1 can only mean that the key is absent.
    bool stored(const char* name) const { return ko::platform::IniRegistry().readInteger("Export10", name, -1) != -1; }

    ko::test::TempFolder folder;
    // Must be declared after folder, because its initialiser uses the folder's path; destruction
    // then runs in reverse, ending the override before the folder goes.
    ko::test::ScopedEnv config{"XDG_CONFIG_HOME", folder.path().c_str()};
    ExportPrompts prompts;
};

} // namespace

TEST_F(ExportDialog, OneBoxPerTypeNameInByteOrderThreeToARow)
{
    struct Case {
        std::vector<std::string> types;
        std::vector<std::string> captions;
        int height;
    };
    // Three boxes still fit the height of 180, while a fourth starts a second row and needs 205.
    // Upper case sorts before lower case, so "ft" comes last.
    const Case cases[] = {
        {{"Qy", "OJIP", "Ft", "Qy"}, {"Ft", "OJIP", "Qy"}, 180},
        {{"ft", "Qy", "OJIP", "Ft"}, {"Ft", "OJIP", "Qy", "ft"}, 205},
        {{"", "Qy", ""}, {"Qy"}, 180}, // datasets without items give no box
        {{}, {}, 180},
    };
    for (const Case& c : cases) {
        Datasets datasets(c.types);
        TfmExport16 dialog;
        dialog.addDatasetBoxes(datasets.list);
        std::vector<QCheckBox*> boxes = dialog.datasetBoxes();
        // Stops the test on a mismatch, since the loop below indexes the captions by box number.
        ASSERT_EQ(boxes.size(), c.captions.size());
        for (size_t n = 0; n < boxes.size(); ++n) {
            EXPECT_EQ(ui::captionText(boxes[n]->text()).toStdString(), c.captions[n]);
            // Box 3, the fourth, has column 0 and row 1, which puts it at (10, 40).
            EXPECT_EQ(boxes[n]->pos(), QPoint(int(n % 3) * 120 + 10, int(n / 3) * 20 + 20));
            EXPECT_EQ(boxes[n]->width(), 100);
            EXPECT_FALSE(boxes[n]->isChecked());
        }
        EXPECT_EQ(dialog.height(), c.height);
    }
}

TEST_F(ExportDialog, CheckedNamesAreTheCheckedCaptions)
{
    Datasets datasets({"Qy", "OJIP", "Ft"});
    TfmExport16 dialog;
    dialog.addDatasetBoxes(datasets.list);
    // The boxes are sorted as Ft, OJIP, Qy, so indices 0 and 2 tick Ft and Qy whatever the order
    // of the datasets.
    dialog.datasetBoxes()[0]->setChecked(true);
    dialog.datasetBoxes()[2]->setChecked(true);
    EXPECT_EQ(dialog.checkedNames(), (std::set<std::string>{"Ft", "Qy"}));
}

TEST_F(ExportDialog, SwitchesStartFromTheSettingsOrTheirDefaults)
{
    {
        // Nothing has been stored yet, so this first dialog shows the defaults; each value written
        // below is the opposite of its default.
        TfmExport16 dialog;
        EXPECT_FALSE(dialog.isSelectOnly());
        EXPECT_TRUE(dialog.isSourceData());
        EXPECT_FALSE(dialog.isComputedValues());
        EXPECT_FALSE(dialog.isDescription());
    }
    ko::platform::IniRegistry reg;
    reg.writeBool("Export10", "SelectOnly", true);
    reg.writeBool("Export10", "SourceData", false);
    reg.writeBool("Export10", "ComputedValues", true);
    reg.writeBool("Export10", "Description", true);
    TfmExport16 dialog;
    EXPECT_TRUE(dialog.isSelectOnly());
    EXPECT_FALSE(dialog.isSourceData());
    EXPECT_TRUE(dialog.isComputedValues());
    EXPECT_TRUE(dialog.isDescription());
}

TEST_F(ExportDialog, OkEndsWithOkOnlyWhenAFileIsChosenAndMayBeReplaced)
{
    const std::string existing = folder / "old.txt";
    std::ofstream(existing) << "x";
    struct Case {
        std::optional<std::string> file;
        ui::Answer answer;
        int result;
        size_t questions;
    };
    // The rejected cases have to come first: settings persist from one pass to the next, so after
    // an accepted export stored() would stay true. Answering No for the new file shows that no
    // question is asked, as that answer would otherwise reject.
    const Case cases[] = {
        {std::nullopt, ui::Answer::Yes, QDialog::Rejected, 0},
        {existing, ui::Answer::No, QDialog::Rejected, 1},
        {folder / "new.txt", ui::Answer::No, QDialog::Accepted, 0},
        {existing, ui::Answer::Yes, QDialog::Accepted, 1},
    };
    for (const Case& c : cases) {
        prompts.file = c.file;
        prompts.answer = c.answer;
        // Questions are counted per case, whereas the recorded dialogs accumulate over the loop
        // and are checked once after it.
        prompts.messages.clear();
        TfmExport16 dialog;
        dialog.btOkClick();
        EXPECT_EQ(dialog.result(), c.result);
        ASSERT_EQ(prompts.messages.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(prompts.messages[0], existing + " \nalredy exist.\nDo you want to replace them ?");
        }
        EXPECT_EQ(stored("SourceData"), c.result == QDialog::Accepted) << "switches remembered only for an export";
        if (c.result == QDialog::Accepted) {
            EXPECT_EQ(dialog.fileName(), *c.file);
        }
    }
    ASSERT_FALSE(prompts.dialogs.empty());
    EXPECT_EQ(prompts.dialogs[0].title, "Export");
    EXPECT_EQ(prompts.dialogs[0].defaultSuffix, "txt");
}

TEST_F(ExportDialog, OkRemembersTheFourSwitches)
{
    prompts.file = folder / "out.txt";
    TfmExport16 dialog;
    // Both switches are moved away from their defaults and the other two left alone, so the
    // expected values show changed and unchanged switches being stored alike.
    dialog.findChild<QCheckBox*>("cbComputedValues")->setChecked(true);
    dialog.findChild<QCheckBox*>("cbSourceData")->setChecked(false);
    dialog.btOkClick();
    ko::platform::IniRegistry reg;
    EXPECT_EQ(reg.readInteger("Export10", "SelectOnly", -1), 0);
    EXPECT_EQ(reg.readInteger("Export10", "SourceData", -1), 0);
    EXPECT_EQ(reg.readInteger("Export10", "ComputedValues", -1), 1);
    EXPECT_EQ(reg.readInteger("Export10", "Description", -1), 0);
}
