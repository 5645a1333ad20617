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
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string pad(const std::string& s, size_t w, bool right = false) {
    const size_t n = width(s);
    if (n >= w) return s;
    return right ? std::string(w - n, ' ') + s : s + std::string(w - n, ' ');
}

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

std::string jsonNumber(double v, int decimals) { return std::isfinite(v) ? fixed(v, decimals) : "null"; }

std::string jsonTimes(const std::vector<double>& t) {
    std::string o = "[";
    for (size_t i = 0; i < t.size(); ++i) o += (i ? ", " : "") + fixed(t[i], 4);
    return o + "]";
}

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

std::string decibels(double db, int decimals, bool sign) {
    if (!std::isfinite(db)) return "-inf";
    std::string s = fixed(db, decimals);
    if (sign && db >= 0 && s[0] != '-') s = "+" + s;
    return s;
}

std::string clock(double seconds) {
    if (seconds < 0) seconds = 0;
    const long long ms = std::llround(seconds * 1000.0);
    const long long h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, f = ms % 1000;
    char b[48];
    if (h) std::snprintf(b, sizeof b, "%lld:%02lld:%02lld.%03lld", h, m, s, f);
    else std::snprintf(b, sizeof b, "%lld:%02lld.%03lld", m, s, f);
    return b;
}

std::string textTable(const SessionResult& r) {
    std::ostringstream o;
    const Measurement& in = r.input;
    o << r.inputName << ": " << r.info.format << ", " << r.info.rate << " Hz, " << clock(double(in.frames) / r.info.rate)
      << " (" << in.frames << " frames)\n";
    if (r.nonFinite) o << "  " << r.nonFinite << " input samples were not numbers and were heard as silence\n";
    size_t w = 6;
    for (const RowResult& row : r.rows) w = std::max(w, width(std::to_string(row.index) + "  " + label(row.index)));
    w += 2;
    o << pad("", w) << pad("sample peak", 13, true) << pad("true peak", 12, true) << pad(">0 dBFS", 9, true)
      << pad(">0 dBTP", 9, true) << pad("loudness", 12, true) << pad("LRA", 8, true) << pad("difference", 12, true)
      << pad("latency", 21, true) << "\n";
    const auto line = [&](const std::string& name, const Measurement& m, const RowResult* row) {
        o << pad(name, w) << pad(decibels(Measurement::dB(m.samplePeak)) + " dBFS", 13, true)
          << pad(decibels(Measurement::dB(m.truePeak), 2, true) + " dBTP", 12, true) << pad(std::to_string(m.sampleOvers), 9, true)
          << pad(std::to_string(m.truePeakOvers), 9, true) << pad(decibels(m.loudness, 1) + " LUFS", 12, true)
          << pad(fixed(m.range, 1) + " LU", 8, true);
        if (row) {
            o << pad(decibels(m.differenceDb(), 1) + " dB", 12, true)
              << pad(std::to_string(row->latency) + " fr " + fixed(1000.0 * row->latency / r.info.rate, 2) + " ms", 21, true);
        }
        o << "\n";
    };
    line("input", in, nullptr);
    for (const RowResult& row : r.rows) {
        const std::string name = std::to_string(row.index) + "  " + label(row.index);
        if (!row.ok) {
            o << pad(name, w) << "failed: " << row.error << "\n";
            continue;
        }
        line(name, row.measurement, &row);
    }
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
        o << (i ? ",\n" : "\n") << "    {\n";
        o << "      \"index\": " << row.index << ",\n";
        o << "      \"label\": " << jsonString(label(row.index)) << ",\n";
        o << "      \"ok\": " << (row.ok ? "true" : "false") << ",\n";
        if (!row.ok) {
            o << "      \"error\": " << jsonString(row.error) << "\n    }";
            continue;
        }
        o << "      \"latency_frames\": " << row.latency << ",\n";
        o << "      \"latency_ms\": " << fixed(1000.0 * row.latency / r.info.rate, 2) << ",\n";
        o << "      \"difference_db\": " << jsonNumber(row.measurement.differenceDb(), 1) << ",\n";
        if (!row.output.empty()) o << "      \"output\": " << jsonString(row.output) << ",\n";
        if (!row.difference.empty()) o << "      \"difference\": " << jsonString(row.difference) << ",\n";
        jsonMeasures(o, row.measurement, "      ");
        o << "\n    }";
    }
    o << "\n  ],\n  \"seconds\": " << fixed(r.seconds, 3) << "\n}\n";
    return o.str();
}

} // namespace render

namespace render {
std::string htmlReport(const SessionResult& r) { return "<!DOCTYPE html>\n<html><body><pre>" + textTable(r) + "</pre></body></html>\n"; }
} // namespace render
