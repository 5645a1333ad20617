/*
 * Formats the finished measurements of a session as a plain text table, as JSON and as one HTML
 * page with SVG figures drawn in place. The three functions at the end of this chain, textTable,
 * jsonReport and htmlReport, only read the result and return a string; they share the small number
 * and text helpers and keep no state between calls. A row that failed shows its error in place of
 * its measurements in each of them. The figures go through plotX, which takes a fraction of the
 * width, and plotY, which takes a level in dB. The input's rate is used as a divisor throughout
 * and must not be zero.
 */
#include "Report.h"

#include "audition/Catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace render {
namespace {

// Characters, not bytes: the labels hold "·" and "μ".
size_t width(const std::string& s) {
    size_t n = 0;
    // Bytes after the first of a UTF-8 character have 10 as their top bits and are skipped: "·" is
    // C2 B7, and B7 & C0 is 80, so it counts once.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// With right set, the spaces go in front and the text ends at the column's edge. A text that is
// too long is returned uncut and pushes the rest of its line along.
std::string pad(const std::string& s, size_t w, bool right = false) {
    const size_t n = width(s);
    if (n >= w) return s;
    return right ? std::string(w - n, ' ') + s : s + std::string(w - n, ' ');
}

// Infinity and NaN come out as words, so callers that may hold them go through decibels or
// jsonNumber.
std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string label(int index) { return audition::profiles[size_t(index)].label; }

std::string jsonString(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') o += '\\', o += char(c);
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else o += char(c);
    }
    return o + "\"";
}

// JSON has no infinity, so the level of silence becomes null.
std::string jsonNumber(double v, int decimals) { return std::isfinite(v) ? fixed(v, decimals) : "null"; }

std::string jsonTimes(const std::vector<double>& t) {
    std::string o = "[";
    for (size_t i = 0; i < t.size(); ++i) o += (i ? ", " : "") + fixed(t[i], 4);
    return o + "]";
}

// Used for the input and for each row, so both have the same keys. It ends without a comma or a
// newline: the caller may close the object right after it, and any other keys have to be written
// before.
void jsonMeasures(std::ostringstream& o, const Measurement& m, const char* indent) {
    o << indent << "\"sample_peak_dbfs\": " << jsonNumber(Measurement::dB(m.samplePeak), 2) << ",\n";
    o << indent << "\"true_peak_dbtp\": " << jsonNumber(Measurement::dB(m.truePeak), 2) << ",\n";
    o << indent << "\"sample_overs\": " << m.sampleOvers << ",\n";
    o << indent << "\"true_peak_overs\": " << m.truePeakOvers << ",\n";
    o << indent << "\"first_sample_overs_s\": " << jsonTimes(m.firstSampleOvers) << ",\n";
    o << indent << "\"first_true_peak_overs_s\": " << jsonTimes(m.firstTruePeakOvers) << ",\n";
    o << indent << "\"loudness_lufs\": " << jsonNumber(m.loudness, 1) << ",\n";
    o << indent << "\"loudness_range_lu\": " << jsonNumber(m.range, 1);
}

std::string oversText(const std::vector<double>& times, uint64_t count) {
    std::string o;
    for (size_t i = 0; i < times.size(); ++i) o += (i ? ", " : "") + clock(times[i]);
    if (count > times.size()) o += ", …";
    return o;
}

} // namespace

// Whatever is not finite prints as "-inf", which is the level dB gives for silence.
std::string decibels(double db, int decimals, bool sign) {
    if (!std::isfinite(db)) return "-inf";
    std::string s = fixed(db, decimals);
    // The test of the first character is for negative zero, which passes db >= 0 but already
    // prints with a minus.
    if (sign && db >= 0 && s[0] != '-') s = "+" + s;
    return s;
}

// Rounds to whole milliseconds before splitting, so 59.9996 s becomes 1:00.000 and not 0:60.000.
// Hours appear only when there are some: 3723.5 s is 1:02:03.500.
std::string clock(double seconds) {
    if (seconds < 0) seconds = 0;
    const long long ms = std::llround(seconds * 1000.0);
    const long long h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, f = ms % 1000;
    char b[48];
    if (h) std::snprintf(b, sizeof b, "%lld:%02lld:%02lld.%03lld", h, m, s, f);
    else std::snprintf(b, sizeof b, "%lld:%02lld.%03lld", m, s, f);
    return b;
}

// Lists the input first, then the rows in their order, and below the table the times of the first
// overs. Widths are counted in characters, so labels with "·" stay in line.
std::string textTable(const SessionResult& r) {
    std::ostringstream o;
    const Measurement& in = r.input;
    o << r.inputName << ": " << r.info.format << ", " << r.info.rate << " Hz, " << clock(double(in.frames) / r.info.rate)
      << " (" << in.frames << " frames)\n";
    if (r.nonFinite) o << "  " << r.nonFinite << " input samples were not numbers and were heard as silence\n";
    size_t w = 6;
    // The name column is as wide as the longest name, failed rows included, and at least 6; two
    // spaces follow it.
    for (const RowResult& row : r.rows) w = std::max(w, width(std::to_string(row.index) + "  " + label(row.index)));
    w += 2;
    o << pad("", w) << pad("sample peak", 13, true) << pad("true peak", 12, true) << pad(">0 dBFS", 9, true)
      << pad(">0 dBTP", 9, true) << pad("loudness", 12, true) << pad("LRA", 8, true) << pad("difference", 12, true)
      << pad("latency", 21, true) << "\n";
    // row is null for the input, which has neither a difference nor a latency, so its line ends
    // after the loudness range.
    const auto line = [&](const std::string& name, const Measurement& m, const RowResult* row) {
        o << pad(name, w) << pad(decibels(Measurement::dB(m.samplePeak)) + " dBFS", 13, true)
          << pad(decibels(Measurement::dB(m.truePeak), 2, true) + " dBTP", 12, true) << pad(std::to_string(m.sampleOvers), 9, true)
          << pad(std::to_string(m.truePeakOvers), 9, true) << pad(decibels(m.loudness, 1) + " LUFS", 12, true)
          << pad(fixed(m.range, 1) + " LU", 8, true);
        if (row) {
            // The latency in milliseconds is worked out at the file's rate: 480 frames at 48000 Hz
            // are 10.00 ms.
            o << pad(decibels(m.differenceDb(), 1) + " dB", 12, true)
              << pad(std::to_string(row->latency) + " fr " + fixed(1000.0 * row->latency / r.info.rate, 2) + " ms", 21, true);
        }
        o << "\n";
    };
    line("input", in, nullptr);
    for (const RowResult& row : r.rows) {
        const std::string name = std::to_string(row.index) + "  " + label(row.index);
        if (!row.ok) {
            // The measurement of a failed row is not read.
            o << pad(name, w) << "failed: " << row.error << "\n";
            continue;
        }
        line(name, row.measurement, &row);
    }
    // Prints up to two lines, one for each kind of over, and nothing for a signal without overs.
    const auto overs = [&](const std::string& name, const Measurement& m) {
        if (m.sampleOvers) o << "  " << name << ": above 0 dBFS from " << oversText(m.firstSampleOvers, m.sampleOvers) << "\n";
        if (m.truePeakOvers)
            o << "  " << name << ": above 0 dBTP from " << oversText(m.firstTruePeakOvers, m.truePeakOvers) << "\n";
    };
    overs("input", in);
    for (const RowResult& row : r.rows)
        if (row.ok) overs(label(row.index), row.measurement);
    return o.str();
}

// Writes the text by hand, so each key carries its own comma, and the last one in an object must
// not have any. Strings have to go through jsonString, and values that may be infinite through
// jsonNumber.
std::string jsonReport(const SessionResult& r) {
    std::ostringstream o;
    o << "{\n  \"input\": {\n";
    o << "    \"name\": " << jsonString(r.inputName) << ",\n";
    o << "    \"format\": " << jsonString(r.info.format) << ",\n";
    o << "    \"rate\": " << r.info.rate << ",\n";
    o << "    \"frames\": " << r.input.frames << ",\n";
    o << "    \"seconds\": " << fixed(double(r.input.frames) / r.info.rate, 3) << ",\n";
    o << "    \"non_finite_samples\": " << r.nonFinite << ",\n";
    jsonMeasures(o, r.input, "    ");
    o << "\n  },\n  \"rows\": [";
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const RowResult& row = r.rows[i];
        // The comma goes before each object but the first, so the list is right even when a failed
        // row leaves the loop body early.
        o << (i ? ",\n" : "\n") << "    {\n";
        o << "      \"index\": " << row.index << ",\n";
        o << "      \"label\": " << jsonString(label(row.index)) << ",\n";
        o << "      \"ok\": " << (row.ok ? "true" : "false") << ",\n";
        if (!row.ok) {
            // The error is the last key here, and the object is closed at once because the
            // continue skips the closing below.
            o << "      \"error\": " << jsonString(row.error) << "\n    }";
            continue;
        }
        o << "      \"latency_frames\": " << row.latency << ",\n";
        o << "      \"latency_ms\": " << fixed(1000.0 * row.latency / r.info.rate, 2) << ",\n";
        // Null when either energy is zero, such as for an output identical to the input.
        o << "      \"difference_db\": " << jsonNumber(row.measurement.differenceDb(), 1) << ",\n";
        // Both keys are left out, not written as empty strings, when there is no such text.
        if (!row.output.empty()) o << "      \"output\": " << jsonString(row.output) << ",\n";
        if (!row.difference.empty()) o << "      \"difference\": " << jsonString(row.difference) << ",\n";
        jsonMeasures(o, row.measurement, "      ");
        o << "\n    }";
    }
    o << "\n  ],\n  \"seconds\": " << fixed(r.seconds, 3) << "\n}\n";
    return o.str();
}

} // namespace render

// ---- HTML ------------------------------------------------------------------------------------

namespace render {
namespace {

// Fits text and attributes in double quotes; a single quote is not replaced, so attributes must
// not be quoted with it. Text must pass through once only, or the "&" of an entity is replaced
// again.
std::string xml(const std::string& s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        default: o += c;
        }
    }
    return o;
}

// In units of the SVG's viewBox, not screen pixels. The margins leave a plot area of 740 by 202
// for the curves.
constexpr double kWidth = 800, kHeight = 240, kLeft = 48, kRight = 12, kTop = 10, kBottom = 28;
constexpr double kFloor = -120; // dB at the bottom of the level figures

// Maps 0 to 1 onto the plot's width, so 0.5 lies at 48 + 370 = 418.
double plotX(double f) { return kLeft + f * (kWidth - kLeft - kRight); }
// SVG's y grows downwards, hence 1 - v: on the default scale 0 dB is at 10, -60 dB at 111 and -120
// dB at 212. Levels off the scale are held at its edge, so curves stay inside the frame.
double plotY(double db, double top = 0, double bottom = kFloor) {
    const double v = std::clamp((db - bottom) / (top - bottom), 0.0, 1.0);
    return kTop + (1 - v) * (kHeight - kTop - kBottom);
}

std::string num(double v) { return fixed(v, 1); }

// The frame of a figure: a grid of dB lines and the x labels.
std::string frame(const std::vector<std::pair<double, std::string>>& xTicks, double top, double bottom, double step) {
    std::ostringstream o;
    o << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << kWidth - kLeft - kRight << "\" height=\""
      << kHeight - kTop - kBottom << "\" class=\"plot\"/>\n";
    // The small tolerance keeps the bottom line when repeated subtraction ends a trace below it.
    // From 0 to -120 in steps of 20 this draws seven lines.
    for (double db = top; db >= bottom - 1e-9; db -= step) {
        const double y = plotY(db, top, bottom);
        o << "<line x1=\"" << kLeft << "\" x2=\"" << kWidth - kRight << "\" y1=\"" << num(y) << "\" y2=\"" << num(y)
          << "\" class=\"grid\"/><text x=\"" << kLeft - 4 << "\" y=\"" << num(y + 4) << "\" class=\"yl\">" << fixed(db, 0)
          << "</text>\n";
    }
    // The ticks come as fractions of the width; what they measure, time or frequency, is settled
    // by the caller.
    for (const auto& [f, text] : xTicks) {
        const double x = plotX(f);
        o << "<line x1=\"" << num(x) << "\" x2=\"" << num(x) << "\" y1=\"" << kTop << "\" y2=\"" << kHeight - kBottom
          << "\" class=\"grid\"/><text x=\"" << num(x) << "\" y=\"" << kHeight - kBottom + 16 << "\" class=\"xl\">"
          << xml(text) << "</text>\n";
    }
    return o.str();
}

// Opens the element only; each figure has to write the closing tag itself. The viewBox without a
// fixed size lets the page's style scale the drawing.
std::string svgOpen(const std::string& title) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + fixed(kWidth, 0) + " " + fixed(kHeight, 0) +
           "\" role=\"img\"><title>" + xml(title) + "</title>\n";
}

// Time ticks for a length in seconds: about six, at round values.
std::vector<std::pair<double, std::string>> timeTicks(double seconds) {
    std::vector<std::pair<double, std::string>> t;
    // An empty signal gets no ticks, which also keeps the division by seconds below from being one
    // by zero.
    if (seconds <= 0) return t;
    double step = 1;
    // Takes the first step that fits at most eight times: 60 s is 12 steps of 5 but 6 steps of 10,
    // so the ticks stand at 0, 10 and so on up to 60.
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (seconds / s <= 8) {
            step = s;
            break;
        }
    for (double x = 0; x <= seconds + 1e-9; x += step) {
        std::string label = clock(x);
        // With steps of whole seconds each label ends in ".000", and those four characters are cut
        // off.
        if (step >= 1) label = label.substr(0, label.size() - 4);
        t.emplace_back(x / seconds, label);
    }
    return t;
}

// The average spectrum, in log-spaced bands from 20 Hz to the Nyquist frequency, as points.
std::string spectrumLine(const Measurement& m, const char* cls) {
    // A measurement without a spectrum draws no curve, and spectrumSize may then be 0.
    if (m.spectrum.empty()) return {};
    const double nyquist = m.rate / 2.0, binHz = double(m.rate) / m.spectrumSize;
    const int bands = 240;
    std::ostringstream o;
    o << "<polyline class=\"" << cls << "\" points=\"";
    for (int b = 0; b < bands; ++b) {
        // The edges grow by a constant factor, so the bands are equally wide on the logarithmic
        // axis. At 48000 Hz the factor is 1200 to the power of 1/240, about 1.03.
        const double f0 = 20 * std::pow(nyquist / 20, double(b) / bands), f1 = 20 * std::pow(nyquist / 20, double(b + 1) / bands);
        size_t k0 = size_t(std::floor(f0 / binHz)), k1 = size_t(std::ceil(f1 / binHz));
        // Low bands are narrower than a bin, so each takes at least one and neighbours may share
        // it. With 4096 points at 48000 Hz a bin is 11.7 Hz wide, and the first band, 20 to 20.6
        // Hz, uses bin 1 alone. The upper limit keeps the last band inside the vector.
        k1 = std::min(std::max(k1, k0 + 1), m.spectrum.size());
        double p = 0;
        // The largest bin and not the sum, so a steady tone keeps its level however many bins its
        // band covers.
        for (size_t k = k0; k < k1; ++k) p = std::max(p, m.spectrum[k]);
        const double db = p > 0 ? 10 * std::log10(p) : kFloor;
        o << num(plotX((b + 0.5) / bands)) << "," << num(plotY(db)) << " ";
    }
    o << "\"/>\n";
    return o.str();
}

// The ticks follow the input's rate, while each curve uses its own, so both measurements must have
// the same rate for the axis to be true.
std::string spectrumFigure(const Measurement& input, const Measurement& row, const std::string& name) {
    std::ostringstream o;
    const double nyquist = input.rate / 2.0;
    std::vector<std::pair<double, std::string>> ticks;
    // A tick's place uses the same logarithm as the bands: with a Nyquist frequency of 24000 Hz,
    // 1000 Hz lies at log 50 / log 1200, about 0.55 of the width.
    for (double f : {50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0, 50000.0})
        if (f < nyquist) ticks.emplace_back(std::log(f / 20) / std::log(nyquist / 20), f >= 1000 ? fixed(f / 1000, 0) + "k" : fixed(f, 0));
    // The input is drawn first, so the decoded curve lies on top where they meet.
    o << "<figure class=\"spectrum\">\n" << svgOpen("Average spectrum of the input and of " + name) << frame(ticks, 0, kFloor, 20)
      << spectrumLine(input, "input") << spectrumLine(row, "decoded") << "</svg>\n<figcaption>Average spectrum, dB against a "
      << "full-scale sine, 20 Hz to " << fixed(nyquist / 1000, 1) << " kHz: <span class=\"key input\">input</span>, <span "
      << "class=\"key decoded\">" << xml(name) << "</span></figcaption>\n</figure>\n";
    return o.str();
}

// Windows grouped into at most `columns` columns.
template <typename F>
void columns(const Measurement& m, size_t count, F each) {
    const size_t n = m.windows.size();
    if (n == 0) return;
    // Rounded up, so that the columns never exceed count: 1500 windows for 600 columns make 3 per
    // column and 500 columns. Rounded down it would be 2, and 750 columns.
    const size_t per = (n + count - 1) / count;
    for (size_t c = 0; c * per < n; ++c) {
        Window sum;
        uint64_t frames = 0;
        for (size_t w = c * per; w < std::min(n, (c + 1) * per); ++w) {
            const Window& x = m.windows[w];
            sum.energy += x.energy;
            sum.difference += x.difference;
            sum.reference += x.reference;
            sum.sampleOvers += x.sampleOvers;
            sum.truePeakOvers += x.truePeakOvers;
            // The last window may be only partly filled, so its real length is counted: of 10500
            // frames in windows of 4800, the third holds 900. Each window must start within the
            // signal, or the unsigned subtraction wraps.
            frames += std::min<uint64_t>(m.windowFrames, m.frames - w * uint64_t(m.windowFrames));
        }
        // Hands over where the column starts and ends, as fractions of the number of windows,
        // along with its sums and the frames they cover.
        each(double(c * per) / double(n), double(std::min(n, (c + 1) * per)) / double(n), sum, frames);
    }
}

// Draws two absolute levels over time, the reference and the difference. The number in the caption
// is another thing: the ratio of the two energies over the whole signal.
std::string differenceFigure(const Measurement& m, const std::string& name) {
    std::ostringstream line, ref;
    columns(m, 600, [&](double a, double b, const Window& w, uint64_t frames) {
        // The energies are summed over both channels, so the mean divides by two samples per
        // frame. A full-scale sine on both channels has an energy equal to the number of frames,
        // hence 0.5 or -3.0 dB.
        const double x = plotX((a + b) / 2), n = 2.0 * double(std::max<uint64_t>(frames, 1));
        // A column of silence is put at the floor, as its logarithm would be infinite.
        line << num(x) << "," << num(plotY(w.difference > 0 ? 10 * std::log10(w.difference / n) : kFloor)) << " ";
        ref << num(x) << "," << num(plotY(w.reference > 0 ? 10 * std::log10(w.reference / n) : kFloor)) << " ";
    });
    std::ostringstream o;
    const std::string level = decibels(m.differenceDb(), 1);
    o << "<figure class=\"difference\" data-difference-db=\"" << level << "\">\n"
      << svgOpen("Level of the difference signal over time, " + name) << frame(timeTicks(double(m.frames) / m.rate), 0, kFloor, 20)
      << "<polyline class=\"input\" points=\"" << ref.str() << "\"/>\n<polyline class=\"decoded\" points=\"" << line.str()
      << "\"/>\n</svg>\n<figcaption>RMS level per column, dBFS: <span class=\"key input\">input</span>, <span class=\"key "
      << "decoded\">difference</span> (decoded minus input, " << level << " dB relative to the input overall)</figcaption>\n</figure>\n";
    return o.str();
}

// Marks each column that has overs with a bar over the full height; the counts are also written as
// attributes of the bar and of the figure.
std::string oversFigure(const Measurement& m, const std::string& name) {
    std::ostringstream marks;
    columns(m, 800, [&](double a, double b, const Window& w, uint64_t) {
        if (!w.sampleOvers && !w.truePeakOvers) return;
        // A column can be less than one unit wide, as 800 of them share 740 units, so a bar is
        // widened to 1.5 to stay visible.
        const double x0 = plotX(a), x1 = std::max(plotX(b), x0 + 1.5);
        // Sample overs decide the colour: a column with both kinds is red, and orange means that
        // only the reconstructed peak went over.
        const bool hard = w.sampleOvers > 0;
        marks << "<rect class=\"over " << (hard ? "sample" : "truepeak") << "\" x=\"" << num(x0) << "\" y=\"" << kTop
              << "\" width=\"" << num(x1 - x0) << "\" height=\"" << kHeight - kTop - kBottom << "\" data-sample-overs=\""
              << w.sampleOvers << "\" data-true-peak-overs=\"" << w.truePeakOvers << "\"/>\n";
    });
    std::ostringstream o;
    o << "<figure class=\"overs\" data-sample-overs=\"" << m.sampleOvers << "\" data-true-peak-overs=\"" << m.truePeakOvers
      << "\">\n"
      << svgOpen("Overs over time, " + name) << frame(timeTicks(double(m.frames) / m.rate), 0, 0, 1) << marks.str()
      << "</svg>\n<figcaption>Overs: " << m.sampleOvers << " samples above 0 dBFS (<span class=\"key sample\">red</span>), "
      << m.truePeakOvers << " sample intervals above 0 dBTP (<span class=\"key truepeak\">orange</span> where no sample is "
      << "over); sample peak " << decibels(Measurement::dB(m.samplePeak)) << " dBFS, true peak "
      << decibels(Measurement::dB(m.truePeak), 2, true) << " dBTP</figcaption>\n</figure>\n";
    return o.str();
}

} // namespace

// The style and the drawings are inside the page, so it loads nothing else. The table comes first,
// then a section of figures for the input and for each row that was rendered. Names, labels and
// errors may hold any character and have to go through xml on their way in.
std::string htmlReport(const SessionResult& r) {
    std::ostringstream o;
    const std::string title = "tidewell-render: " + r.inputName;
    o << "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      << "<meta name=\"viewport\" content=\"width=device-width\"/>\n<title>" << xml(title) << "</title>\n<style>\n"
      << "body{font:14px/1.4 system-ui,sans-serif;margin:2em auto;max-width:1100px;padding:0 1em;color:#222}\n"
      << "table{border-collapse:collapse}td,th{padding:3px 10px;border-bottom:1px solid #ddd;text-align:right}"
      << "td:first-child,th:first-child{text-align:left}\n"
      << "figure{margin:1em 0}svg{width:100%;height:auto;display:block}.plot{fill:#fbfbfb;stroke:#999}"
      << ".grid{stroke:#e4e4e4}.xl,.yl{font-size:11px;fill:#666}.xl{text-anchor:middle}.yl{text-anchor:end}\n"
      << "polyline{fill:none;stroke-width:1.4}polyline.input{stroke:#9a9a9a}polyline.decoded{stroke:#1f6fd1}"
      << "rect.over.sample{fill:#d62728}rect.over.truepeak{fill:#ff9f1a}\n"
      << ".key{font-weight:600}.key.input{color:#888}.key.decoded{color:#1f6fd1}.key.sample{color:#d62728}"
      << ".key.truepeak{color:#e08600}.failed{color:#d62728}\n</style>\n</head>\n<body>\n";
    o << "<h1>" << xml(r.inputName) << "</h1>\n<p>" << xml(r.info.format) << ", " << r.info.rate << " Hz, "
      << clock(double(r.input.frames) / r.info.rate) << " (" << r.input.frames << " frames)</p>\n";
    o << "<table id=\"measurements\">\n<tr><th>row</th><th>sample peak</th><th>true peak</th><th>&gt;0 dBFS</th>"
      << "<th>&gt;0 dBTP</th><th>loudness</th><th>LRA</th><th>difference</th><th>latency</th></tr>\n";
    // Writes the six cells that the input and the rows have in common, in the order of the header.
    // The caller adds the name before them and the difference and latency after.
    const auto cells = [&](const Measurement& m) {
        o << "<td class=\"sample-peak\">" << decibels(Measurement::dB(m.samplePeak)) << " dBFS</td><td class=\"true-peak\">"
          << decibels(Measurement::dB(m.truePeak), 2, true) << " dBTP</td><td class=\"sample-overs\">" << m.sampleOvers
          << "</td><td class=\"true-peak-overs\">" << m.truePeakOvers << "</td><td class=\"loudness\">" << decibels(m.loudness, 1)
          << " LUFS</td><td class=\"range\">" << fixed(m.range, 1) << " LU</td>";
    };
    o << "<tr data-row=\"input\"><td>input</td>";
    cells(r.input);
    // Two empty cells keep the input's row as long as the header.
    o << "<td></td><td></td></tr>\n";
    for (const RowResult& row : r.rows) {
        o << "<tr data-row=\"" << row.index << "\"><td>" << row.index << " " << xml(label(row.index)) << "</td>";
        if (!row.ok) {
            // One cell spans the eight columns after the name.
            o << "<td colspan=\"8\" class=\"failed\">failed: " << xml(row.error) << "</td></tr>\n";
            continue;
        }
        cells(row.measurement);
        o << "<td class=\"difference\">" << decibels(row.measurement.differenceDb(), 1) << " dB</td><td class=\"latency\">"
          << row.latency << " fr, " << fixed(1000.0 * row.latency / r.info.rate, 2) << " ms</td></tr>\n";
    }
    o << "</table>\n";
    // The input gets only its overs here; its spectrum and level are drawn in grey in the figures
    // of each row.
    o << "<section data-row=\"input\">\n<h2>input</h2>\n" << oversFigure(r.input, "input") << "</section>\n";
    for (const RowResult& row : r.rows) {
        // A failed row has no measurement to draw and appears in the table only.
        if (!row.ok) continue;
        // Left unescaped, because the figures pass it through xml themselves.
        const std::string name = std::to_string(row.index) + " " + label(row.index);
        o << "<section data-row=\"" << row.index << "\">\n<h2>" << xml(name) << "</h2>\n"
          << spectrumFigure(r.input, row.measurement, name) << differenceFigure(row.measurement, name)
          << oversFigure(row.measurement, name) << "</section>\n";
    }
    o << "</body>\n</html>\n";
    return o.str();
}

} // namespace render
