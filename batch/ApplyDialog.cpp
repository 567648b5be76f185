/*
 * Lets the user pick a recipe, pictures and output settings for a batch, and shows the report when
 * the batch is over; the batch itself is run by the caller. The constructor builds the controls
 * from the choices remembered in QSettings, and the buttons' handlers change only the controls and
 * the folder the choosers start in. OK goes through Accept, which turns the controls into a recipe
 * and settings, checks them, and keeps the dialog open with a note when something is wrong. After
 * Run returns true, the caller finds the result in m_recipe and m_settings.
 */
#include "batch/ApplyDialog.h"

#include "dialogs/EditCommands.h"
#include "imaging/ImageWriter.h"
#include "loader/PictureFiles.h"
#include "platform/FileDialog.h"
#include "platform/ModalHook.h"

#include <QCheckBox>
#include <QCollator>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Apply to Other Pictures";

// The formats offered, by extension, with their names; those Tarvio cannot write on this
// system are left out.
struct Format {
    // Without its dot. It is also the data of the combo box's entry, so it is what goes into
    // BatchSettings and what QSettings remembers.
    const char* extension;
    const char* name;
};
constexpr Format kFormats[] = {{"jpg", "JPEG"},  {"png", "PNG"},    {"webp", "WebP"},
                               {"tif", "TIFF"},  {"bmp", "BMP"},    {"heic", "HEIC"},
                               {"avif", "AVIF"}, {"jxl", "JPEG XL"}};

// Puts the dialog's settings into one group. The constructor and Remember must use the same names,
// or a choice is not found again.
QString Key(const char* name) {
    return QStringLiteral("ApplyToOthers/") + QLatin1String(name);
}

// Paths are bytes in the file system's encoding outside the controls and QString inside them; this
// and ToPath are the two directions, and each path must pass through them rather than through
// fromStdString.
QString FromPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string ToPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The filter of the pictures' chooser: every picture Tarvio reads, or anything.
std::string PictureFilter() {
    // With the extensions jpg and png this becomes "*.jpg;*.png".
    std::string patterns;
    for (const std::string& extension : PictureExtensions())
        patterns += (patterns.empty() ? "*." : ";*.") + extension;
    // Each filter is a name and its patterns, parted by "|", and a second "|" ends the list.
    return "All Pictures|" + patterns + "|All Files (*.*)|*.*||";
}

// A label whose key moves the focus to `control`.
QLabel* Buddy(const QString& text, QWidget* control) {
    // The label works as the control's shortcut only through setBuddy: the "&" in its text marks
    // the key.
    auto* label = new QLabel(text, control->parentWidget());
    label->setBuddy(control);
    return label;
}

} // namespace

std::string RecipeSummary(const Recipe& recipe) {
    std::string summary;
    for (const RecipeStep& step : recipe.steps) {
        if (!summary.empty())
            summary += ", ";
        summary += StepName(step);
    }
    return summary;
}

// `own` has been moved from by the time the body runs, so the body reads m_own.
ApplyDialog::ApplyDialog(Recipe own, const std::string& folder, QWidget* parent)
    : QDialog(parent), m_own(std::move(own)), m_folder(folder) {
    setWindowTitle(QString::fromUtf8(kTitle));
    QSettings settings;
    auto* layout = new QVBoxLayout(this);

    // The recipe: the picture's own edits, or one saved before.
    m_use_own = new QRadioButton(this);
    m_use_own->setObjectName(QStringLiteral("use_own"));
    m_use_own->setText(m_own.empty()
                           ? QStringLiteral("The edits of this picture (there are none yet)")
                           : QStringLiteral("The edits of this &picture: %1")
                                 .arg(QString::fromStdString(RecipeSummary(m_own))));
    // With no edits this choice is disabled and the recipe file is checked below instead, so
    // Accept does not get an empty recipe from here.
    m_use_own->setEnabled(!m_own.empty());
    layout->addWidget(m_use_own);
    auto* file_row = new QHBoxLayout;
    m_use_file = new QRadioButton(QStringLiteral("A &recipe file:"), this);
    m_use_file->setObjectName(QStringLiteral("use_file"));
    m_recipe_file = new QLineEdit(this);
    m_recipe_file->setObjectName(QStringLiteral("recipe_file"));
    m_recipe_file->setText(settings.value(Key("RecipeFile")).toString());
    auto* choose_recipe = new QPushButton(QStringLiteral("Choose\u2026"), this);
    file_row->addWidget(m_use_file);
    file_row->addWidget(m_recipe_file, 1);
    file_row->addWidget(choose_recipe);
    layout->addLayout(file_row);
    (m_own.empty() ? m_use_file : m_use_own)->setChecked(true);

    // The pictures.
    layout->addWidget(new QLabel(QStringLiteral("Pictures to apply it to:"), this));
    m_pictures = new QListWidget(this);
    m_pictures->setObjectName(QStringLiteral("pictures"));
    m_pictures->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pictures->setMinimumSize(420, 140);
    layout->addWidget(m_pictures, 1);
    auto* list_buttons = new QHBoxLayout;
    auto* add_files = new QPushButton(QStringLiteral("Add &Files\u2026"), this);
    auto* add_folder = new QPushButton(QStringLiteral("Add Fol&der\u2026"), this);
    auto* remove = new QPushButton(QStringLiteral("Re&move"), this);
    list_buttons->addWidget(add_files);
    list_buttons->addWidget(add_folder);
    list_buttons->addWidget(remove);
    list_buttons->addStretch(1);
    layout->addLayout(list_buttons);

    // Where and how they are written.
    auto* form = new QFormLayout;
    auto* output_row = new QHBoxLayout;
    m_output = new QLineEdit(this);
    m_output->setObjectName(QStringLiteral("output"));
    m_output->setText(settings.value(Key("Output")).toString());
    auto* choose_output = new QPushButton(QStringLiteral("Choose\u2026"), this);
    output_row->addWidget(m_output, 1);
    output_row->addWidget(choose_output);
    form->addRow(Buddy(QStringLiteral("O&utput folder:"), m_output), output_row);
    m_format = new QComboBox(this);
    m_format->setObjectName(QStringLiteral("format"));
    m_format->addItem(QStringLiteral("Each picture's own"), QString());
    for (const Format& format : kFormats)
        if (CanWriteExtension(std::string(".") + format.extension))
            m_format->addItem(QStringLiteral("%1 (.%2)")
                                  .arg(QLatin1String(format.name), QLatin1String(format.extension)),
                              QLatin1String(format.extension));
    // findData gives -1 when the remembered format is not among those offered, for instance
    // because this system cannot write it. The index then becomes 0, each picture's own format.
    const int format_index =
        m_format->findData(settings.value(Key("Format"), QStringLiteral("jpg")).toString());
    m_format->setCurrentIndex(std::max(0, format_index));
    form->addRow(QStringLiteral("Forma&t:"), m_format);
    auto* quality_row = new QHBoxLayout;
    m_quality = new QSlider(Qt::Horizontal, this);
    m_quality->setObjectName(QStringLiteral("quality"));
    m_quality->setRange(0, 100);
    // The stored value may be anything, so it is brought into the slider's range: 250 becomes 100,
    // and text that is no number reads as 0.
    m_quality->setValue(std::clamp(settings.value(Key("Quality"), 90).toInt(), 0, 100));
    m_quality_value = new QLabel(this);
    m_quality_value->setMinimumWidth(30);
    quality_row->addWidget(m_quality, 1);
    quality_row->addWidget(m_quality_value);
    form->addRow(Buddy(QStringLiteral("&Quality:"), m_quality), quality_row);
    m_pattern = new QLineEdit(this);
    m_pattern->setObjectName(QStringLiteral("pattern"));
    m_pattern->setText(
        settings.value(Key("Pattern"), QString::fromUtf8(kDefaultNamePattern)).toString());
    form->addRow(QStringLiteral("&Names:"), m_pattern);
    auto* pattern_help = new QLabel(
        QStringLiteral("{name} is the picture's own name, {n} its place in the list; the "
                       "format's extension is added."),
        this);
    pattern_help->setWordWrap(true);
    form->addRow(QString(), pattern_help);
    m_keep_metadata = new QCheckBox(QStringLiteral("&Keep the metadata"), this);
    m_keep_metadata->setObjectName(QStringLiteral("keep_metadata"));
    m_keep_metadata->setChecked(settings.value(Key("KeepMetadata"), true).toBool());
    form->addRow(QString(), m_keep_metadata);
    layout->addLayout(form);

    // Accept and AddFolder tell their problems here, inside the dialog, so that the choices made
    // so far stay in view.
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(m_buttons);

    connect(choose_recipe, &QPushButton::clicked, this, [this] { ChooseRecipe(); });
    // textEdited comes from the user's typing and not from setText, so filling the field from the
    // settings leaves the choice above alone. ChooseRecipe has to check the button itself for the
    // same reason.
    connect(m_recipe_file, &QLineEdit::textEdited, this, [this] { m_use_file->setChecked(true); });
    // Its key takes the typing to the file's name.
    connect(m_use_file, &QRadioButton::clicked, this, [this] { m_recipe_file->setFocus(); });
    connect(add_files, &QPushButton::clicked, this, [this] { ChooseFiles(); });
    connect(add_folder, &QPushButton::clicked, this, [this] { ChooseFolder(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(choose_output, &QPushButton::clicked, this, [this] { ChooseOutput(); });
    connect(m_quality, &QSlider::valueChanged, this, [this] { QualityChanged(); });
    // OK does not close the dialog by itself: only Accept calls accept(), once everything has been
    // checked.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { Accept(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The slider got its value before its signal was connected, so the number beside it is filled
    // in by hand this once.
    QualityChanged();
}

// The flag is cleared first, so that a dialog run again and cancelled does not report the earlier
// OK. The hook must come before exec, which returns only when the dialog has closed.
bool ApplyDialog::Run() {
    m_accepted = false;
    platform::testkit::detail::ModalStarting(this);
    exec();
    return m_accepted;
}

void ApplyDialog::AddPictures(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const QString path = FromPath(file);
        // Compares the text of the paths, not the files: one file named by a relative and by an
        // absolute path is listed twice.
        if (m_pictures->findItems(path, Qt::MatchExactly).isEmpty())
            m_pictures->addItem(path);
    }
    // Nothing added, as after a cancelled chooser, leaves the note standing.
    if (!files.empty())
        m_note->clear(); // what it said was about the choice before
}

// Looks at the folder's own entries, not into its subfolders. A folder that cannot be opened gives
// an empty range through `error`, and so ends in the same note as one without pictures.
void ApplyDialog::AddFolder(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (IsPictureFile(entry.path().string()))
            files.push_back(entry.path().string());
    QCollator natural;
    // Runs of digits compare as numbers, so "img2.jpg" comes before "img10.jpg". The order matters
    // beyond the looks of the list, since {n} in the name pattern is a picture's place in it.
    natural.setNumericMode(true);
    std::sort(files.begin(), files.end(), [&](const std::string& a, const std::string& b) {
        const int c = natural.compare(FromPath(a), FromPath(b));
        // Names the collator holds equal are told apart by their bytes, so the order does not
        // depend on the one the directory was read in.
        return c != 0 ? c < 0 : a < b;
    });
    AddPictures(files);
    if (files.empty())
        m_note->setText(QStringLiteral("\"%1\" holds no pictures.").arg(FromPath(folder)));
}

void ApplyDialog::ChooseRecipe() {
    const std::vector<std::string> chosen = platform::ChooseFiles(
        this, "Choose a Recipe", m_folder,
        "Tarvio recipes (*.tarvio-recipe; *.json)|*.tarvio-recipe;*.json|All Files (*.*)|*.*||");
    if (chosen.empty())
        return;
    // The first file is taken if the chooser gives several. m_folder stays as it is, so looking
    // for a recipe does not move the pictures' chooser elsewhere.
    m_recipe_file->setText(FromPath(chosen.front()));
    m_use_file->setChecked(true);
}

void ApplyDialog::ChooseFiles() {
    const std::vector<std::string> chosen =
        platform::ChooseFiles(this, "Add Pictures", m_folder, PictureFilter());
    // The next chooser starts where these pictures were found. The test guards front(), which must
    // not be called on an empty vector.
    if (!chosen.empty())
        m_folder = fs::path(chosen.front()).parent_path().string();
    AddPictures(chosen);
}

void ApplyDialog::ChooseFolder() {
    const std::string folder = platform::ChooseFolder(this, "Add a Folder of Pictures", m_folder);
    if (folder.empty())
        return;
    m_folder = folder;
    AddFolder(folder);
}

void ApplyDialog::ChooseOutput() {
    // Starts from the folder already in the field, so a small correction need not begin at the
    // pictures' folder.
    const std::string start = m_output->text().isEmpty() ? m_folder : ToPath(m_output->text());
    const std::string folder = platform::ChooseFolder(this, "Choose the Output Folder", start);
    if (!folder.empty())
        m_output->setText(FromPath(folder));
}

void ApplyDialog::RemoveSelected() {
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a list of
    // its own, which does not change while the items go.
    qDeleteAll(m_pictures->selectedItems());
}

void ApplyDialog::QualityChanged() {
    m_quality_value->setText(QString::number(m_quality->value()));
}

// Checks nothing; Accept hands the result to BatchProblem. Fields without a control here, such as
// the number of threads and whether originals are replaced, keep the defaults of BatchSettings.
BatchSettings ApplyDialog::Shown() const {
    BatchSettings settings;
    // Kept in the order shown, because PlanBatch numbers the files from 1 in this order.
    for (int i = 0; i < m_pictures->count(); ++i)
        settings.files.push_back(ToPath(m_pictures->item(i)->text()));
    settings.output_folder = ToPath(m_output->text().trimmed());
    // Empty for "Each picture's own", which OutputName takes as leave to keep the file's
    // extension.
    settings.format = m_format->currentData().toString().toStdString();
    settings.quality = m_quality->value();
    settings.name_pattern = m_pattern->text().toStdString();
    settings.keep_metadata = m_keep_metadata->isChecked();
    return settings;
}

// Called only for choices that passed the checks, so a refused entry is not offered next time. The
// pictures and the choice between own edits and a recipe file are not kept.
void ApplyDialog::Remember() const {
    QSettings settings;
    settings.setValue(Key("RecipeFile"), m_recipe_file->text());
    settings.setValue(Key("Output"), m_output->text().trimmed());
    settings.setValue(Key("Format"), m_format->currentData().toString());
    settings.setValue(Key("Quality"), m_quality->value());
    settings.setValue(Key("Pattern"), m_pattern->text());
    settings.setValue(Key("KeepMetadata"), m_keep_metadata->isChecked());
}

// Works on local copies and returns early on a problem, so m_recipe and m_settings change only
// when the whole choice can be run. The recipe is looked at before the settings, so its problem is
// told first when both have one.
void ApplyDialog::Accept() {
    Recipe recipe;
    if (m_use_own->isChecked()) {
        recipe = m_own;
    } else if (m_recipe_file->text().trimmed().isEmpty()) {
        m_note->setText(QStringLiteral("Choose a recipe file, or this picture's edits."));
        return;
    } else {
        const std::string path = ToPath(m_recipe_file->text().trimmed());
        try {
            // Read now rather than when the batch starts: an unreadable recipe is told while
            // another can still be chosen, and the batch uses what was read here even if the file
            // changes later.
            recipe = LoadRecipe(path);
        } catch (const RecipeError& error) {
            m_note->setText(QStringLiteral("The recipe \"%1\" cannot be used: %2.")
                                .arg(FromPath(path), QString::fromStdString(error.what())));
            return;
        }
    }
    BatchSettings settings = Shown();
    if (const std::string problem = BatchProblem(settings); !problem.empty()) {
        std::string sentence = problem;
        // BatchProblem words its problems to follow "tarvio: " on the command line, so "no
        // pictures were chosen" becomes "No pictures were chosen." here. The cast is needed
        // because toupper is undefined for a negative char. A problem starting with a quote stays
        // as it is.
        sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
        m_note->setText(QString::fromStdString(sentence + "."));
        return;
    }
    Remember();
    m_recipe = std::move(recipe);
    m_settings = std::move(settings);
    // Set before accept(), which ends the exec() in Run that then returns this flag.
    m_accepted = true;
    accept();
}

// For three pictures with one written, one failed and one not done, the first paragraph is: 1 of 3
// pictures were written into "out". Cancelled: 1 was not done. After a blank line comes "1
// failed:" with a line for the failure. ShowBatchReport splits at that blank line, so it must stay
// between the two parts and appear only when there are failures.
std::string BatchReportText(const BatchSettings& settings, const BatchOutcome& outcome) {
    const std::size_t total = settings.files.size();
    std::string text = std::to_string(outcome.written) + " of " + std::to_string(total) +
                       (total == 1 ? " picture was" : " pictures were") + " written into \"" +
                       settings.output_folder + "\".";
    if (outcome.cancelled)
        text += " Cancelled: " + std::to_string(outcome.not_done) +
                (outcome.not_done == 1 ? " was" : " were") + " not done.";
    if (!outcome.failures.empty()) {
        text += "\n\n" + std::to_string(outcome.failures.size()) + " failed:";
        for (const BatchFileResult& failure : outcome.failures)
            text += "\n" + failure.input + ": " + failure.reason + ".";
    }
    return text;
}

void ShowBatchReport(QWidget* parent, const BatchSettings& settings, const BatchOutcome& outcome) {
    QDialog report(parent);
    report.setWindowTitle(QString::fromUtf8(kTitle));
    auto* layout = new QVBoxLayout(&report);
    const std::string text = BatchReportText(settings, outcome);
    // npos when nothing failed: substr then takes the whole text for the summary and the list
    // below is left out. Otherwise the list starts two characters on, past both line breaks.
    const std::size_t split = text.find("\n\n");
    auto* summary = new QLabel(QString::fromStdString(text.substr(0, split)), &report);
    summary->setObjectName(QStringLiteral("summary"));
    summary->setWordWrap(true);
    summary->setMinimumWidth(420);
    layout->addWidget(summary);
    if (split != std::string::npos) {
        // A scrolling field rather than a label, so that many failures do not make the window
        // outgrow the screen; read-only text can still be selected and copied.
        auto* failures = new QPlainTextEdit(&report);
        failures->setObjectName(QStringLiteral("failures"));
        failures->setReadOnly(true);
        failures->setPlainText(QString::fromStdString(text.substr(split + 2)));
        failures->setMinimumSize(520, 160);
        layout->addWidget(failures, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &report);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &report, &QDialog::accept);
    // As in Run, before exec blocks. The report lives on the stack and takes its child widgets
    // with it when this returns.
    platform::testkit::detail::ModalStarting(&report);
    report.exec();
}
