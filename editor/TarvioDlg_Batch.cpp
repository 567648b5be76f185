// File > Apply to Other Pictures: the edits of this picture, or a recipe from a file, made on
// other pictures and written into a folder. The editor's own picture is not touched.

#include "batch/ApplyDialog.h"
#include "batch/BatchRun.h"
#include "editor/RecentFiles.h"
#include "editor/TarvioDlg.h"

#include "platform/MessageBox.h"
#include "platform/Progress.h"

#include <filesystem>

namespace {

constexpr const char* kCommand = "Apply to Other Pictures";

std::string Counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

void CTarvioDlg::OnFileApplyOthers(platform::CommandState*) {
    const std::string folder = m_loaded && !m_path.empty()
                                   ? std::filesystem::path(m_path).parent_path().string()
                                   : LastFolder();
    // The steps since the picture was opened that can be made on other pictures.
    Recipe edits = m_loaded ? CurrentRecipe() : Recipe{};
    ApplyDialog dlg(std::move(edits), folder, GetSafeHwnd());
    if (!dlg.Run())
        return;
    BatchSettings settings = dlg.m_settings;
    // Asked once for all of them, before anything is read.
    const std::size_t originals = OriginalsReplaced(PlanBatch(settings));
    if (originals > 0) {
        const std::string question =
            Counted(originals, "picture is", "pictures are") +
            " to be written over, as the output folder is their own and the names are theirs. "
            "Replace the originals with the edited pictures?";
        if (platform::MessageBox(GetSafeHwnd(), question, kCommand,
                                 platform::MB_YESNO | platform::MB_ICONWARNING |
                                     platform::MB_DEFBUTTON2) != platform::IDYES)
            return;
        settings.replace_originals = true;
    }
    Guard(kCommand, [&] {
        BatchOutcome outcome;
        const std::size_t total = settings.files.size();
        platform::RunWithProgress(
            GetSafeHwnd(), kCommand,
            "Applying the recipe to " + Counted(total, "picture", "pictures") + "...",
            [&](platform::TaskProgress& progress) {
                BatchCallbacks callbacks;
                callbacks.cancelled = [&progress] { return progress.Cancelled(); };
                callbacks.file_ended = [&progress](const BatchFileResult&, std::size_t ended,
                                                   std::size_t all) {
                    progress.Set(double(ended) / double(std::max<std::size_t>(1, all)));
                    progress.SetText(std::to_string(ended) + " of " + std::to_string(all) +
                                     " done, " + std::to_string(all - ended) + " left");
                };
                outcome = RunBatch(dlg.m_recipe, settings, callbacks);
            });
        ShowBatchReport(GetSafeHwnd(), settings, outcome);
    });
}
