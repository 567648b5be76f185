/*
 * Turns edits into the steps of a recipe, keeps them as JSON text and makes them again on other
 * pictures. StepOf and CropStep build steps whose sizes and crops are relative to the picture they
 * were chosen on; WriteRecipe lays them out one to a line, and ReadRecipe checks names, kinds and
 * ranges before it returns any of them. ApplyRecipe resolves a relative size against the picture
 * as the steps before have left it, so the order of steps matters. LargestPixels follows the same
 * sizes without touching pixels. The form in a command's row decides which parameters are stored,
 * written and read.
 */
#include "batch/Recipe.h"

#include "dialogs/CommandError.h"
#include "dialogs/ScaleDialog.h"
#include "dialogs/ToneDialogs.h"
#include "loader/LoadedImage.h"
#include "res/resource.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <opencv2/core.hpp>
#include <set>
#include <string>

namespace {

// The crop is told apart by its command id or this key, not by a form: StepLine, ReadStep,
// StepName, ApplyRecipe and LargestPixels each have a branch for it.
constexpr const char* kCropKey = "crop";
constexpr const char* kCropName = "Crop to Selection";

// The names of Kept in the file.
struct KeptName {
    Kept kept;
    const char* name;
};
// Used both ways: NameOf looks up the name to write and ReadStep the value to read. A Kept without
// an entry would be written as "", which ReadStep refuses as unknown.
constexpr KeptName kKeptNames[] = {
    {Kept::Values, "values"},   {Kept::PerPicture, "per picture"},   {Kept::Fractions, "fractions"},
    {Kept::Percent, "percent"}, {Kept::LongestSide, "longest side"},
};

const char* NameOf(Kept kept) {
    for (const KeptName& k : kKeptNames)
        if (k.kept == kept)
            return k.name;
    return "";
}

// Index 0 of the tone settings is every channel; 1 to 3 the picture's channels, blue first.
constexpr const char* kChannels[] = {"all", "blue", "green", "red"};
// The position in this list is the filter's value in real1: 0 is "automatic", 1 "bilinear", 2
// "nearest". StepLine indexes with it and ReadStep stores the position it finds, so the order must
// stay in step with what real1 means.
constexpr const char* kFilters[] = {"automatic", "bilinear", "nearest"};

// The ranges a recipe may hold beside the sliders': what the dialogs can choose on any picture
// (Scale Image's largest side from a picture of one pixel).
constexpr double kMinPercent = 0.01, kMaxPercent = 100.0 * double(kMaxSide);
constexpr double kMaxSizeFraction = double(kMaxSide);
constexpr double kMaxBalance = 100;

// The slider's values from its lowest position to its highest.
std::pair<double, double> RangeOf(const SliderRow& slider) {
    // Only the two end positions are asked, so the range holds if the value moves in one direction
    // along the slider. It may fall as the position rises, which is why the two are sorted before
    // they are returned.
    const auto at = [&](int pos) {
        return std::visit([&](const auto& v) { return double(v.of(pos, slider.max)); },
                          slider.value);
    };
    const double a = at(slider.min), b = at(slider.max);
    return {std::min(a, b), std::max(a, b)};
}

// The span points into the command's row, so the row has to outlive it. Entries past slider_count
// are not settings and are neither written nor read.
std::span<const SliderRow> UsedSliders(const EditCommand& command) {
    return std::span(command.sliders).first(std::size_t(command.slider_count));
}

bool HasSize(RecipeForm form) {
    return form == RecipeForm::Size || form == RecipeForm::Scale;
}

// How a step of `row` is kept: as the row's form says, or for a size as the step says.
Kept KeptAs(const EditCommand& row, Kept kept) {
    if (HasSize(row.recipe))
        return kept == Kept::PerPicture ? Kept::Values : kept;
    // Without a size, the step's own way of being kept does not count: the file gets the one name
    // that ReadStep accepts for this form.
    return row.recipe == RecipeForm::PerPicture ? Kept::PerPicture : Kept::Values;
}

// ---- Writing

QJsonObject LevelsObject(const Levels& l) {
    // ReadLevels also calls this with default levels to learn which names are allowed. A setting
    // added here is therefore no longer refused on reading, but is lost there until it is read
    // too.
    return {{"black", l.black},
            {"gamma", l.gamma},
            {"white", l.white},
            {"output black", l.out_black},
            {"output white", l.out_white}};
}

QJsonArray CurveArray(const Curve& curve) {
    QJsonArray points;
    for (const CurvePoint& p : curve)
        points.append(QJsonArray{p.x, p.y});
    return points;
}

// One value as compact JSON.
std::string Json(const QJsonValue& value) {
    // A JSON document holds an array or an object, not a bare value, so the value is put in a list
    // of one and the brackets are cut off: 0.5 becomes [0.5] and then 0.5. Text comes out quoted
    // and escaped.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

// A step on one line, its name and how it is kept first, then its settings in the row's order.
std::string StepLine(const RecipeStep& step) {
    // A list of pairs and not a QJsonObject, which would sort its keys and so lose the order of
    // the row and the step's name in front.
    std::vector<std::pair<const char*, QJsonValue>> members;
    const EditCommand* row = FindEditCommand(step.command);
    if (step.command == ID_IMAGE_CROP) {
        members = {{"step", kCropKey},
                   {"kept as", NameOf(Kept::Fractions)},
                   {"left", step.fractions.x},
                   {"top", step.fractions.y},
                   {"width", step.fractions.width},
                   {"height", step.fractions.height}};
    } else if (row) {
        members = {{"step", row->key}, {"kept as", NameOf(KeptAs(*row, step.kept))}};
        const PreviewParams& p = step.params;
        switch (row->recipe) {
        case RecipeForm::Values:
            for (const SliderRow& slider : UsedSliders(*row))
                std::visit(
                    [&](const auto& v) {
                        members.push_back({slider.key, p.*v.field});
                    },
                    slider.value);
            break;
        case RecipeForm::Levels: {
            QJsonObject levels;
            // All four channels are written, changed or not, because ReadStep requires all four.
            // Within this inner object the keys come out sorted, which reading does not depend on.
            for (int c = 0; c < 4; ++c)
                levels[kChannels[c]] = LevelsObject(p.levels.levels[c]);
            members.push_back({"levels", levels});
            break;
        }
        case RecipeForm::Curves: {
            QJsonObject curves;
            for (int c = 0; c < 4; ++c)
                curves[kChannels[c]] = CurveArray(p.curves.curves[c]);
            members.push_back({"curves", curves});
            break;
        }
        case RecipeForm::Balance:
            members.push_back({"temperature", p.real1});
            members.push_back({"tint", p.real2});
            break;
        case RecipeForm::Size:
        case RecipeForm::Scale:
            if (step.kept == Kept::Percent)
                members.push_back({"percent", p.percent});
            else if (step.kept == Kept::LongestSide)
                members.push_back({"longest side", step.longest_side});
            else if (step.kept == Kept::Values) {
                members.push_back({"width", p.int1});
                members.push_back({"height", p.int2});
            } else {
                members.push_back({"width", step.fractions.width});
                members.push_back({"height", step.fractions.height});
            }
            // Only Scale has a filter; Size shares the rest. Rounding and clamping keep the index
            // within the three names whatever real1 holds: 1.0 gives "bilinear", 7.0 gives
            // "nearest".
            if (row->recipe == RecipeForm::Scale)
                members.push_back(
                    {"filter", kFilters[std::clamp(int(std::lround(p.real1)), 0, 2)]});
            break;
        case RecipeForm::PerPicture:
        case RecipeForm::LeftOut:
            break;
        }
    } else {
        throw RecipeError(0, "a step of command " + std::to_string(step.command) +
                                 " cannot be kept in a recipe");
    }
    // The pieces are joined by hand to stay on one line with a space after each comma and colon,
    // as in {"step": "crop", "kept as": "fractions", "left": 0.25, and so on.
    std::string line = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            line += ", ";
        line += Json(QString::fromUtf8(members[i].first)) + ": " + Json(members[i].second);
    }
    return line + "}";
}

// ---- Reading

// The line of each offset of a text, from the offsets of its line ends, found once: a recipe of
// many steps is not counted through again for each.
class Lines {
public:
    // The offsets are found from the front and so stand in rising order, which the binary search
    // in At needs.
    explicit Lines(std::string_view text) {
        for (std::size_t i = text.find('\n'); i != std::string_view::npos;
             i = text.find('\n', i + 1))
            m_ends.push_back(i);
    }
    int At(std::size_t offset) const {
        return 1 + int(std::lower_bound(m_ends.begin(), m_ends.end(), offset) - m_ends.begin());
    }

private:
    std::vector<std::size_t> m_ends;
};

// Finds, in text that is valid JSON, the lines where the elements of the top-level object's
// "steps" array begin, so that an error can name the line of its step.
class StepLines {
public:
    // The whole scan happens here; Line and Count only look up what it found. It relies on the
    // text having passed the JSON parser, so it does not check for missing colons or commas. Where
    // something else than expected stands it simply stops, and steps without a line get 0.
    explicit StepLines(std::string_view text) : m_text(text), m_line_of(text) {
        if (m_text.starts_with("\xEF\xBB\xBF")) // a byte order mark, as some editors write
            m_at = 3;
        Space();
        if (!Take('{'))
            return;
        for (;;) {
            Space();
            if (At() != '"')
                return;
            const std::size_t key_start = m_at;
            String();
            const std::string_view key = m_text.substr(key_start, m_at - key_start);
            Space();
            Take(':');
            Space();
            if (key == "\"steps\"" && At() == '[') {
                // Counts the "steps" lists because a QJsonObject holds one value for a key and
                // cannot show that the key came twice. ReadRecipe refuses a count above 1. The
                // lines are cleared so that they belong to one list only.
                ++m_count;
                m_lines.clear();
                ++m_at;
                // Notes where each element begins, then skips it whole, so a "steps" key nested
                // inside an element is not taken for the list. The '\0' that At gives past the end
                // also stops the loop.
                for (;;) {
                    Space();
                    if (At() == ']' || At() == '\0')
                        break;
                    m_lines.push_back(m_line_of.At(m_at));
                    Value();
                    Space();
                    Take(',');
                }
                Take(']');
            } else {
                Value();
            }
            Space();
            if (!Take(','))
                return;
        }
    }
    // The line of step `index` (from 0), or 0 if it was not found.
    int Line(std::size_t index) const { return index < m_lines.size() ? m_lines[index] : 0; }
    int Count() const { return m_count; }

private:
    // Every look at the text through here is bounded: m_at may run past the end, as String can
    // step two at a time, and then '\0' is returned.
    char At() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    bool Take(char c) {
        if (At() != c)
            return false;
        ++m_at;
        return true;
    }
    void Space() {
        while (At() == ' ' || At() == '\t' || At() == '\n' || At() == '\r')
            ++m_at;
    }
    void String() {
        ++m_at; // the opening quote
        while (m_at < m_text.size() && m_text[m_at] != '"')
            m_at += m_text[m_at] == '\\' ? 2 : 1;
        ++m_at;
    }
    // Skips one value of any kind. A string, object or list ends just past its last character; a
    // number or a word such as true ends at the comma or bracket after it, which is left for the
    // caller. In [1, {"a": 2}] the depth goes 1, 2, 1, 0, and the 0 ends the value. Brackets
    // within strings do not count, as String passes over them.
    void Value() {
        int depth = 0;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                String();
            } else if (c == '{' || c == '[') {
                ++depth;
                ++m_at;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    return;
                --depth;
                ++m_at;
            } else if (c == ',' && depth == 0) {
                return;
            } else {
                ++m_at;
            }
            if (depth == 0 && (c == '"' || c == '}' || c == ']'))
                return;
        }
    }

    std::string_view m_text;
    Lines m_line_of;
    std::size_t m_at = 0;
    std::vector<int> m_lines;
    int m_count = 0;
};

std::string Quoted(const QString& text) {
    std::string quoted(1, '"');
    quoted += text.toStdString();
    quoted += '"';
    return quoted;
}

// The members of one step, read and checked against their step.
class StepReader {
public:
    StepReader(const QJsonObject& object, int line, std::string step)
        : m_object(object), m_line(line), m_step(std::move(step)) {}

    [[noreturn]] void Fail(const std::string& reason) const { throw RecipeError(m_line, reason); }

    // Asking for a member is also what marks it as known. A setting that is never asked for here
    // is refused by NothingElse, even if it is a proper one.
    QJsonValue Member(const char* key) {
        m_used.insert(QString::fromUtf8(key));
        const QJsonValue value = m_object.value(QString::fromUtf8(key));
        if (value.isUndefined())
            Fail(m_step + " has no \"" + key + "\"");
        return value;
    }
    double Number(const char* key, double min, double max) {
        return NumberOf(Member(key), key, min, max);
    }
    double NumberOf(const QJsonValue& value, const std::string& key, double min, double max) {
        if (!value.isDouble())
            Fail("\"" + key + "\" of " + m_step + " must be a number");
        const double v = value.toDouble();
        // Both ends are allowed. Put as a negation so that NaN, which compares false with
        // everything, would be refused as well.
        if (!(v >= min && v <= max))
            Fail("\"" + key + "\" of " + m_step + " is " + Json(value) + ", outside " + Json(min) +
                 " to " + Json(max));
        return v;
    }
    int Int(const char* key, int min, int max) { return IntOf(Member(key), key, min, max); }
    int IntOf(const QJsonValue& value, const std::string& key, int min, int max) {
        // The range comes first, so a number such as 1e300 is refused before the conversion to
        // int, which would be undefined for it. 3 and 3.0 are both accepted; 2.5 is not.
        const double v = NumberOf(value, key, min, max);
        if (v != std::floor(v))
            Fail("\"" + key + "\" of " + m_step + " must be a whole number");
        return int(v);
    }
    QString Text(const char* key) {
        const QJsonValue value = Member(key);
        if (!value.isString())
            Fail("\"" + std::string(key) + "\" of " + m_step + " must be text");
        return value.toString();
    }
    QJsonObject Object(const char* key) {
        const QJsonValue value = Member(key);
        if (!value.isObject())
            Fail("\"" + std::string(key) + "\" of " + m_step + " must be an object");
        return value.toObject();
    }
    // Every member was one the step knows.
    void NothingElse() const {
        // To be called last, once every member the step knows has been asked for. A misspelt
        // setting is then named to the user and not silently ignored. Objects inside a member are
        // not looked into; their readers check them.
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            if (!m_used.count(it.key()))
                Fail(m_step + " has no setting " + Quoted(it.key()));
    }
    const std::string& Step() const { return m_step; }

private:
    // A reference, so the object must outlive the reader; ReadStep keeps it in a local for both of
    // its readers.
    const QJsonObject& m_object;
    int m_line;
    std::string m_step;
    std::set<QString> m_used;
};

// The reader serves here for its checks, its line and its step name. The keys are looked up in the
// channel's own object, since Member sees only the step's top level.
Levels ReadLevels(StepReader& in, const QJsonObject& object, const std::string& channel) {
    const auto get = [&](const char* key) {
        const QJsonValue value = object.value(QString::fromUtf8(key));
        if (value.isUndefined())
            in.Fail("the " + channel + " levels of " + in.Step() + " have no \"" + key + "\"");
        return value;
    };
    // Unknown names are refused before any value is read. The allowed names come from
    // LevelsObject, so that writing and reading share one list.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!LevelsObject({}).contains(it.key()))
            in.Fail("the " + channel + " levels of " + in.Step() + " have no setting " +
                    Quoted(it.key()));
    Levels l;
    l.black = in.IntOf(get("black"), channel + " black", 0, 254);
    l.gamma = in.NumberOf(get("gamma"), channel + " gamma", GammaOf(0), GammaOf(200));
    l.white = in.IntOf(get("white"), channel + " white", 1, 255);
    l.out_black = in.IntOf(get("output black"), channel + " output black", 0, 255);
    l.out_white = in.IntOf(get("output white"), channel + " output white", 0, 255);
    return l;
}

Curve ReadCurve(StepReader& in, const QJsonValue& value, const std::string& channel) {
    if (!value.isArray())
        in.Fail("the " + channel + " curve of " + in.Step() + " must be a list of points");
    const QJsonArray points = value.toArray();
    // Inputs are whole numbers from 0 to 255 and must rise, so no curve can have more than 256
    // points; the count is checked before any point is read.
    if (points.size() < 2 || points.size() > 256)
        in.Fail("the " + channel + " curve of " + in.Step() + " must have 2 to 256 points");
    Curve curve;
    for (const QJsonValue& point : points) {
        if (!point.isArray() || point.toArray().size() != 2)
            in.Fail("a point of the " + channel + " curve of " + in.Step() +
                    " must be [input, output]");
        const QJsonArray xy = point.toArray();
        const CurvePoint p{in.IntOf(xy[0], channel + " curve input", 0, 255),
                           in.IntOf(xy[1], channel + " curve output", 0, 255)};
        // Equal inputs are refused too, so each input has one output: [0, 0], [128, 140], [255,
        // 255] passes, while [0, 0], [0, 10] fails at its second point. The first point need not
        // be at 0 nor the last at 255.
        if (!curve.empty() && p.x <= curve.back().x)
            in.Fail("the points of the " + channel + " curve of " + in.Step() +
                    " must rise in input");
        curve.push_back(p);
    }
    return curve;
}

RecipeStep ReadStep(const QJsonValue& value, int line, int number) {
    if (!value.isObject())
        throw RecipeError(line, "step " + std::to_string(number) + " must be an object");
    const QJsonObject object = value.toObject();
    // Two readers for one object: until the name is known, errors can only say "step 3";
    // afterwards they name the step by its key. Each keeps its own list of used members, so "step"
    // is asked for again through the second one.
    StepReader first(object, line, "step " + std::to_string(number));
    const QString key = first.Text("step");
    const EditCommand* row = FindRecipeStep(key.toStdString());
    const bool crop = key == QLatin1String(kCropKey);
    // A crop may go on without a row. That is why the row is not touched for a crop below, and why
    // the crop returns before the switch over the row's form.
    if (!crop && (!row || row->recipe == RecipeForm::LeftOut))
        throw RecipeError(line, "unknown step " + Quoted(key));
    StepReader in(object, line, Quoted(key));
    in.Text("step");

    RecipeStep step;
    step.command = crop ? ID_IMAGE_CROP : row->id;
    const QString kept_name = in.Text("kept as");
    const KeptName* kept = nullptr;
    for (const KeptName& k : kKeptNames)
        if (kept_name == QLatin1String(k.name))
            kept = &k;
    if (!kept)
        in.Fail("unknown \"kept as\" " + Quoted(kept_name) + " of " + in.Step());
    step.kept = kept->kept;
    // Refuses a way of being kept that the step's form has no settings for, and lists those it
    // does have, such as "percent" or "longest side". Called before the settings are read, so that
    // the error is about the kind and not about a setting missing because of it.
    const auto kept_as = [&](std::initializer_list<Kept> allowed) {
        if (std::find(allowed.begin(), allowed.end(), step.kept) != allowed.end())
            return;
        std::string names;
        for (const Kept k : allowed)
            names += std::string(names.empty() ? "" : " or ") + "\"" + NameOf(k) + "\"";
        in.Fail(in.Step() + " is kept as " + names + ", not as " + Quoted(kept_name));
    };

    PreviewParams& p = step.params;
    if (crop) {
        kept_as({Kept::Fractions});
        cv::Rect2d& f = step.fractions;
        f.x = in.Number("left", 0, 1);
        f.y = in.Number("top", 0, 1);
        f.width = in.Number("width", 0, 1);
        f.height = in.Number("height", 0, 1);
        // What rounding leaves past the edge is let through; the crop is clipped to the picture.
        constexpr double kSlack = 1e-9;
        // Number lets 0 through, as its range includes both ends, so an empty crop needs a check
        // of its own.
        if (f.width <= 0 || f.height <= 0)
            in.Fail("the crop of " + in.Step() + " is empty");
        // Each fraction can be in range while the sum is not: left 0.5 with width 0.6 ends at 1.1
        // and is refused.
        if (f.x + f.width > 1 + kSlack || f.y + f.height > 1 + kSlack)
            in.Fail("the crop of " + in.Step() + " reaches past the picture");
        in.NothingElse();
        return step;
    }
    switch (row->recipe) {
    case RecipeForm::Values:
        kept_as({Kept::Values});
        for (const SliderRow& slider : UsedSliders(*row)) {
            const auto [min, max] = RangeOf(slider);
            // The kind of slider decides what the file may say: a whole number for an IntValue,
            // any number in range for a RealValue. The value goes straight to the field of the
            // parameters that the row points to.
            if (const auto* v = std::get_if<IntValue>(&slider.value))
                p.*(v->field) = in.Int(slider.key, int(min), int(max));
            else
                p.*(std::get<RealValue>(slider.value).field) = in.Number(slider.key, min, max);
        }
        break;
    case RecipeForm::PerPicture:
        kept_as({Kept::PerPicture});
        break;
    case RecipeForm::Levels: {
        kept_as({Kept::Values});
        const QJsonObject levels = in.Object("levels");
        for (int c = 0; c < 4; ++c) {
            const QJsonValue channel = levels.value(QLatin1String(kChannels[c]));
            if (!channel.isObject())
                in.Fail("the levels of " + in.Step() + " need an object for \"" + kChannels[c] +
                        "\"");
            p.levels.levels[c] = ReadLevels(in, channel.toObject(), kChannels[c]);
        }
        // All four channels were found above, so a count other than 4 means that there is a
        // further, unknown one. NothingElse would not notice it, as it only looks at the step's
        // own members.
        if (levels.size() != 4)
            in.Fail("the levels of " + in.Step() + " are of all, blue, green and red only");
        break;
    }
    case RecipeForm::Curves: {
        kept_as({Kept::Values});
        const QJsonObject curves = in.Object("curves");
        for (int c = 0; c < 4; ++c) {
            const QJsonValue channel = curves.value(QLatin1String(kChannels[c]));
            // Only absence is checked here; ReadCurve itself refuses a value that is not a list.
            if (channel.isUndefined())
                in.Fail("the curves of " + in.Step() + " need a curve for \"" + kChannels[c] +
                        "\"");
            p.curves.curves[c] = ReadCurve(in, channel, kChannels[c]);
        }
        if (curves.size() != 4)
            in.Fail("the curves of " + in.Step() + " are of all, blue, green and red only");
        break;
    }
    case RecipeForm::Balance:
        kept_as({Kept::Values});
        p.real1 = in.Number("temperature", -kMaxBalance, kMaxBalance);
        p.real2 = in.Number("tint", -kMaxBalance, kMaxBalance);
        break;
    case RecipeForm::Size:
    case RecipeForm::Scale:
        kept_as({Kept::Percent, Kept::LongestSide, Kept::Fractions, Kept::Values});
        // Plain pixels, the same for every picture. StepOf does not make such a step for a size,
        // but a recipe file may hold one.
        if (step.kept == Kept::Values) {
            p.int1 = in.Int("width", 1, int(kMaxSide));
            p.int2 = in.Int("height", 1, int(kMaxSide));
        } else if (step.kept == Kept::Percent) {
            p.percent = in.Number("percent", kMinPercent, kMaxPercent);
        } else if (step.kept == Kept::LongestSide) {
            step.longest_side = in.Int("longest side", 1, int(kMaxSide));
        } else {
            step.fractions.width = in.Number("width", 0, kMaxSizeFraction);
            step.fractions.height = in.Number("height", 0, kMaxSizeFraction);
            // As for the crop, 0 is within the range given to Number and has to be refused apart.
            if (step.fractions.width <= 0 || step.fractions.height <= 0)
                in.Fail("the size of " + in.Step() + " is empty");
        }
        if (row->recipe == RecipeForm::Scale) {
            const QString filter = in.Text("filter");
            const auto* found = std::find_if(std::begin(kFilters), std::end(kFilters),
                                             [&](const char* f) { return filter == f; });
            if (found == std::end(kFilters))
                in.Fail("unknown \"filter\" " + Quoted(filter) + " of " + in.Step());
            p.real1 = double(found - std::begin(kFilters));
        }
        break;
    case RecipeForm::LeftOut:
        break;
    }
    // Reached by every form once its settings are read; the crop has made the same check before
    // returning.
    in.NothingElse();
    return step;
}

// ---- Making the steps

// A size kept relative to the picture, in pixels of `picture`.
cv::Size ResolvedSize(const RecipeStep& step, cv::Size picture) {
    // At least 1, so that the divisions below cannot be by zero.
    const int w = std::max(1, picture.width), h = std::max(1, picture.height);
    switch (step.kept) {
    case Kept::Percent:
        return {ScaledSide(w, step.params.percent), ScaledSide(h, step.params.percent)};
    // For 4000 by 3000 and a longest side of 1000 the width is 1000 and the height is 3000 scaled
    // to 25 percent; for 3000 by 4000 it is the other way round. A square counts as wide, the same
    // choice as in StepOf.
    case Kept::LongestSide:
        // As the dialog works out the other side when one is typed with proportions kept.
        if (w >= h)
            return {step.longest_side, ScaledSide(h, 100.0 * step.longest_side / w)};
        return {ScaledSide(w, 100.0 * step.longest_side / h), step.longest_side};
    case Kept::Fractions: {
        // At least one pixel, however small the fraction. The upper end is one past the largest
        // side and not that side itself, so a size that is too large is still seen and refused by
        // ApplyRecipe, not quietly made smaller.
        const auto side = [](int length, double fraction) {
            return int(std::clamp(std::lround(length * fraction), 1L, long(kMaxSide) + 1));
        };
        return {side(w, step.fractions.width), side(h, step.fractions.height)};
    }
    case Kept::Values:
    case Kept::PerPicture:
        break;
    }
    return {step.params.int1, step.params.int2};
}

// Needs a picture of at least one pixel, which both callers check first. The corner is kept inside
// the picture, so there is room for one pixel, and the size is cut to what lies beyond the corner.
// Left 0.5 and width 0.5 of 101 pixels both round to 51; the width is then cut to 50, and the crop
// ends exactly at the edge.
cv::Rect ResolvedCrop(const cv::Rect2d& f, cv::Size picture) {
    const auto at = [](double fraction, int length) {
        return int(std::clamp(std::lround(fraction * length), 0L, long(length)));
    };
    const int x = std::min(at(f.x, picture.width), picture.width - 1);
    const int y = std::min(at(f.y, picture.height), picture.height - 1);
    const int w = std::clamp(at(f.width, picture.width), 1, picture.width - x);
    const int h = std::clamp(at(f.height, picture.height), 1, picture.height - y);
    return {x, y, w, h};
}

std::string StepLabel(std::size_t index, const RecipeStep& step) {
    return "Step " + std::to_string(index + 1) + " of the recipe (" + StepName(step) + ")";
}

} // namespace

// The message shown has the line in front when there is one; the bare reason and the line are also
// kept apart for callers that want them so.
RecipeError::RecipeError(int line, const std::string& reason)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + reason : reason),
      m_line(line), m_reason(reason) {}

// The parameters are those the edit was made with, and the picture is the size it had before that
// edit. Only the fields that the row's form uses are copied; the others keep their defaults. No
// value is returned for a command that a recipe cannot hold.
std::optional<RecipeStep> StepOf(const EditCommand& command, const PreviewParams& params,
                                 cv::Size picture) {
    // A row without the names a recipe writes cannot be kept in one.
    const std::span<const SliderRow> sliders = UsedSliders(command);
    if (command.recipe == RecipeForm::LeftOut || !command.key ||
        (command.recipe == RecipeForm::Values &&
         std::any_of(sliders.begin(), sliders.end(), [](const SliderRow& s) { return !s.key; })))
        return std::nullopt;
    RecipeStep step;
    step.command = command.id;
    PreviewParams& p = step.params;
    switch (command.recipe) {
    case RecipeForm::Values:
        for (const SliderRow& slider : sliders)
            std::visit([&](const auto& v) { p.*v.field = params.*v.field; }, slider.value);
        break;
    case RecipeForm::PerPicture:
        step.kept = Kept::PerPicture;
        break;
    case RecipeForm::Levels:
        p.levels = params.levels;
        break;
    case RecipeForm::Curves:
        p.curves = params.curves;
        break;
    case RecipeForm::Balance:
        p.real1 = params.real1;
        p.real2 = params.real2;
        break;
    // Scale is Size with a filter besides: it takes the filter from real1 and goes on with the
    // size.
    case RecipeForm::Scale:
        p.real1 = params.real1;
        [[fallthrough]];
    case RecipeForm::Size:
        // Keeps what the user chose, not the pixels that came of it. With proportions kept, 4000
        // by 3000 made 1000 by 750 is stored as longest side 1000. With both sides set freely,
        // 4000 by 3000 made 2000 by 3000 is stored as the fractions 0.5 and 1, so another picture
        // changes by the same factors.
        if (params.size_chosen == SizeChosen::Percent) {
            step.kept = Kept::Percent;
            p.percent = params.percent;
        } else if (params.size_chosen == SizeChosen::Proportions) {
            step.kept = Kept::LongestSide;
            step.longest_side = picture.width >= picture.height ? params.int1 : params.int2;
        } else {
            step.kept = Kept::Fractions;
            step.fractions.width = double(params.int1) / std::max(1, picture.width);
            step.fractions.height = double(params.int2) / std::max(1, picture.height);
        }
        break;
    case RecipeForm::LeftOut:
        break;
    }
    return step;
}

// A selection of 2000 by 1500 at 1000, 750 in a picture of 4000 by 3000 becomes 0.25, 0.25, 0.5,
// 0.5; on 800 by 600, ResolvedCrop makes it 400 by 300 at 200, 150. The selection must be
// non-empty and within the picture for ReadStep to accept the step again.
RecipeStep CropStep(cv::Rect selection, cv::Size picture) {
    RecipeStep step;
    step.command = ID_IMAGE_CROP;
    step.kept = Kept::Fractions;
    const double w = std::max(1, picture.width), h = std::max(1, picture.height);
    step.fractions = {selection.x / w, selection.y / h, selection.width / w, selection.height / h};
    return step;
}

std::string StepName(const RecipeStep& step) {
    if (step.command == ID_IMAGE_CROP)
        return kCropName;
    // An unknown command gets a phrase and not an error, because StepLabel uses this name in the
    // very message that reports such a command.
    const EditCommand* row = FindEditCommand(step.command);
    return row ? row->name : "a step Tarvio does not know";
}

std::string WriteRecipe(const Recipe& recipe) {
    std::string text = "{\n    \"format\": " + Json(QString::fromUtf8(kRecipeFormat)) +
                       ",\n    \"version\": " + std::to_string(kRecipeVersion) +
                       ",\n    \"steps\": [";
    for (std::size_t i = 0; i < recipe.steps.size(); ++i)
        text += (i == 0 ? "\n        " : ",\n        ") + StepLine(recipe.steps[i]);
    return text + "\n    ]\n}\n";
}

// Goes from the whole to the parts: size, JSON, format, version, names at the top, then the steps.
// The first problem ends it with a RecipeError, so a recipe is never returned in part.
Recipe ReadRecipe(std::string_view text) {
    if (text.size() > kMaxRecipeBytes)
        throw RecipeError(0, "the file is larger than a recipe can be (" +
                                 std::to_string(kMaxRecipeBytes >> 10) + " KB)");
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())), &error);
    // The parser gives the offset in bytes of the same text, so it can be turned into a line
    // directly.
    if (error.error != QJsonParseError::NoError)
        throw RecipeError(Lines(text).At(std::size_t(std::max(0, error.offset))),
                          "this is not a recipe, as it is not JSON: " +
                              error.errorString().toStdString());
    if (!document.isObject())
        throw RecipeError(1, "this is not a Tarvio recipe");
    const QJsonObject top = document.object();
    if (top.value("format") != QJsonValue(QString::fromUtf8(kRecipeFormat)))
        throw RecipeError(1, "this is not a Tarvio recipe: its \"format\" is not \"" +
                                 std::string(kRecipeFormat) + "\"");
    const QJsonValue version = top.value("version");
    if (!version.isDouble() || version.toDouble() != std::floor(version.toDouble()) ||
        version.toDouble() < 1)
        throw RecipeError(1, "the recipe's \"version\" must be a whole number from 1");
    // Comes before the check for unknown names, so that a file of a later version is reported as
    // such and not for a name this version does not know.
    if (version.toDouble() > kRecipeVersion)
        throw RecipeError(1, "the recipe is of version " + Json(version) +
                                 ", made by a later Tarvio; this one reads version " +
                                 std::to_string(kRecipeVersion));
    for (auto it = top.begin(); it != top.end(); ++it)
        if (it.key() != "format" && it.key() != "version" && it.key() != "steps")
            throw RecipeError(1, "a recipe has no " + Quoted(it.key()));
    // Only now, since StepLines depends on the text being valid JSON.
    const StepLines lines(text);
    if (lines.Count() > 1)
        throw RecipeError(1, "the recipe has more than one list of \"steps\"");
    const QJsonValue steps = top.value("steps");
    if (!steps.isArray())
        throw RecipeError(1, "the recipe has no list of \"steps\"");
    const QJsonArray array = steps.toArray();
    if (array.isEmpty())
        throw RecipeError(1, "the recipe has no steps");
    Recipe recipe;
    for (qsizetype i = 0; i < array.size(); ++i)
        recipe.steps.push_back(ReadStep(array[i], lines.Line(std::size_t(i)), int(i + 1)));
    return recipe;
}

Recipe LoadRecipe(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        throw RecipeError(0, "\"" + path + "\" is not there");
    // A pipe or a device would be read without end.
    if (!std::filesystem::is_regular_file(status))
        throw RecipeError(0, "\"" + path + "\" is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw RecipeError(0, "\"" + path + "\" cannot be read");
    // One byte more than a recipe may have. A larger file fills the buffer and is then refused for
    // its size by ReadRecipe, without being read to its end.
    std::string text(kMaxRecipeBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer sets the end and fail flags, which is the usual case and no
    // error; only bad means that reading failed. The count read then gives the true length.
    if (in.bad())
        throw RecipeError(0, "\"" + path + "\" cannot be read");
    text.resize(std::size_t(in.gcount()));
    return ReadRecipe(text);
}

void SaveRecipe(const Recipe& recipe, const std::string& path) {
    // The text is complete before the file is opened, so a step that cannot be kept throws with
    // nothing touched on disk.
    const std::string text = WriteRecipe(recipe);
    // QSaveFile writes to a temporary file and puts it in place only at commit, so after a failure
    // an older recipe of that name is still whole.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        throw RecipeError(0, "\"" + path +
                                 "\" could not be written: " + file.errorString().toStdString());
}

EditedPicture ApplyRecipe(const Recipe& recipe, const cv::Mat& image, ImageMode mode,
                          ImgProcessor& processor) {
    // Holds the picture and its mode between steps; each step starts from what the last one left.
    // Without steps the result shares its pixels with the image passed in.
    EditedPicture picture{image, mode};
    for (std::size_t i = 0; i < recipe.steps.size(); ++i) {
        const RecipeStep& step = recipe.steps[i];
        if (picture.image.empty())
            throw CommandError(StepLabel(i, step) + " has no picture to work on.");
        if (step.command == ID_IMAGE_CROP) {
            // A rectangle of a cv::Mat is only a view of the same pixels. The copy makes the crop
            // a picture of its own and no longer holds on to the larger one.
            picture.image =
                picture.image(ResolvedCrop(step.fractions, picture.image.size())).clone();
            continue;
        }
        const EditCommand* command = FindEditCommand(step.command);
        if (!command || command->recipe == RecipeForm::LeftOut)
            throw CommandError(StepLabel(i, step) + " cannot be made on another picture.");
        // Asked with the mode at this step, not the one at the start: an earlier step may have
        // changed it and so made this command possible or impossible.
        if (!IsOffered(command->offered, true, picture.mode))
            throw CommandError(StepLabel(i, step) + " cannot be made on this picture: " +
                               NotOfferedReason(command->offered) + ".");
        // A copy, as the sizes and the mode filled in below belong to this picture only, while the
        // recipe is used for others.
        PreviewParams params = step.params;
        params.mode = picture.mode;
        // Checked before the edit runs, so no memory is taken for a picture that is too large.
        // Both sides may be within their limit and the product still be over the limit on pixels;
        // it is worked out in 64 bits so that it does not overflow an int.
        if (HasSize(command->recipe)) {
            const cv::Size size = ResolvedSize(step, picture.image.size());
            // The loader's limits: what could not be opened is not made either.
            const std::uint64_t pixels = std::uint64_t(size.width) * std::uint64_t(size.height);
            if (std::uint64_t(size.width) > kMaxSide || std::uint64_t(size.height) > kMaxSide ||
                pixels > GetImageLimits().max_pixels)
                throw CommandError(StepLabel(i, step) + " would make a picture of " +
                                   std::to_string(size.width) + " \u00d7 " +
                                   std::to_string(size.height) +
                                   " pixels, more than Tarvio can hold.");
            params.int1 = size.width;
            params.int2 = size.height;
        }
        cv::Mat result;
        try {
            // Such a command expects its destination to hold the picture already; the others are
            // given an empty one.
            if (command->own_destination)
                result = picture.image.clone();
            // Some edits are worked out from the picture itself at this step, the rest from the
            // parameters.
            const ChosenEdit edit =
                command->from_image ? command->from_image(picture.image) : command->With(params);
            edit(processor, picture.image, result);
        } catch (const CommandError& e) {
            // The step is put in front, so the user learns which one failed. This and the handlers
            // for memory and OpenCV come before the one for std::exception, which would otherwise
            // catch them too.
            throw CommandError(StepLabel(i, step) + ": " + e.what());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const cv::Exception& e) {
            // OpenCV reports a failed allocation as an error of its own. It is passed on as
            // std::bad_alloc, like any other lack of memory, so the caller can tell it from a step
            // that failed on the picture.
            if (e.code == cv::Error::StsNoMem)
                throw std::bad_alloc();
            throw CommandError(StepLabel(i, step) + " failed: " + e.err + ".");
        } catch (const std::exception& e) {
            throw CommandError(StepLabel(i, step) + " failed: " + e.what() + ".");
        }
        // Reached only when the edit succeeded. The mode follows after it, worked out from the
        // mode the step started with.
        picture.image = result;
        if (command->mode_after)
            picture.mode = command->mode_after(picture.mode);
    }
    return picture;
}

// Gives the most pixels the picture has at the start or after any step, not the size at the end:
// 4000 by 3000 scaled by fractions of 2 and then cropped to half of each side gives 48 million,
// though it ends at 12 million.
std::uint64_t LargestPixels(const Recipe& recipe, cv::Size picture) {
    // A side past the loader's largest is refused at its step; it counts as that largest.
    const auto pixels = [](cv::Size size) {
        const auto side = [](int length) {
            // A negative side counts as 0 and does not turn into a huge unsigned number.
            return std::uint64_t(std::clamp<std::int64_t>(length, 0, std::int64_t(kMaxSide) + 1));
        };
        return side(size.width) * side(size.height);
    };
    std::uint64_t largest = pixels(picture);
    // Followed with the same ResolvedCrop and ResolvedSize as in ApplyRecipe, so the two agree. A
    // new command that changes the picture's size has to be added here as well.
    cv::Size size = picture;
    for (const RecipeStep& step : recipe.steps) {
        // There is nothing left to measure, and ResolvedCrop needs at least one pixel; ApplyRecipe
        // stops at such a picture too.
        if (size.width <= 0 || size.height <= 0)
            break;
        const EditCommand* command = FindEditCommand(step.command);
        if (step.command == ID_IMAGE_CROP)
            size = ResolvedCrop(step.fractions, size).size();
        else if (command && HasSize(command->recipe))
            size = ResolvedSize(step, size);
        else if (step.command == ID_ROTATE_90CW || step.command == ID_ROTATE_90CCW)
            size = {size.height, size.width}; // for the relative sizes of the steps after it
        largest = std::max(largest, pixels(size));
    }
    return largest;
}
