#pragma once

// File > Apply to Other Pictures: which recipe (the picture's own edits or a recipe file), the
// pictures to make it on, the output folder, the format and quality, the name pattern and
// whether the metadata goes along. And the report at the end, naming every picture that failed.

#include "batch/BatchRun.h"
#include "batch/Recipe.h"

#include <QDialog>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSlider;
class QDialogButtonBox;

class ApplyDialog : public QDialog {
public:
    // `own` is the recipe of the picture's edits, empty when it has none; the pictures' chooser
    // starts in `folder`.
    ApplyDialog(Recipe own, const std::string& folder, QWidget* parent = nullptr);

    // Runs the dialog modally; true when OK chose a recipe and settings that can be run.
    bool Run();
    // Adds pictures to the list, each once, as the Add buttons do.
    void AddPictures(const std::vector<std::string>& files);
    // Adds the pictures of a folder, in natural order of their names.
    void AddFolder(const std::string& folder);

    Recipe m_recipe;
    BatchSettings m_settings;
    bool m_accepted = false;

private:
    void ChooseRecipe();
    void ChooseFiles();
    void ChooseFolder();
    void ChooseOutput();
    void RemoveSelected();
    void QualityChanged();
    void Accept();
    // The settings as the controls show them.
    BatchSettings Shown() const;
    void Remember() const;

    Recipe m_own;
    std::string m_folder;
    QRadioButton* m_use_own = nullptr;
    QRadioButton* m_use_file = nullptr;
    QLineEdit* m_recipe_file = nullptr;
    QListWidget* m_pictures = nullptr;
    QLineEdit* m_output = nullptr;
    QComboBox* m_format = nullptr;
    QSlider* m_quality = nullptr;
    QLabel* m_quality_value = nullptr;
    QLineEdit* m_pattern = nullptr;
    QCheckBox* m_keep_metadata = nullptr;
    QLabel* m_note = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

// What a recipe's steps are, in words: "Invert, Blur".
std::string RecipeSummary(const Recipe& recipe);

// The report at the end: how many were written, and every failure with its reason.
void ShowBatchReport(QWidget* parent, const BatchSettings& settings, const BatchOutcome& outcome);
// Its text, for the report and the tests.
std::string BatchReportText(const BatchSettings& settings, const BatchOutcome& outcome);
