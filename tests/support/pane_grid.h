// What a tmux pane shows, cell by cell: a capture with its colour escapes
// (capture-pane -e) read back into glyphs and PC colours, and the first
// difference between two such screens.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// One cell as the terminal shows it, in PC colour numbers.
struct TShown {
    std::string Glyph = " ";
    int Fg = 7, Bg = 0;
    bool Blink = false;
};
using TGrid = std::vector<std::vector<TShown>>;

// The SGR state of a capture, read the way the terminal reads it; written
// apart from the renderer's own colour tables so that it can check them.
class TSgr {
  public:
    void Apply(const std::string& params) {
        std::vector<int> v;
        std::size_t start = 0;
        for (;;) {
            const std::size_t semi = params.find(';', start);
            const std::string field = params.substr(start, semi - start);
            v.push_back(field.empty() ? 0 : std::atoi(field.c_str()));
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            const int p = v[i];
            if (p == 0)
                *this = TSgr{};
            else if (p == 1)
                Bold = true;
            else if (p == 22)
                Bold = false;
            else if (p == 5)
                Blink = true;
            else if (p == 25)
                Blink = false;
            else if (p >= 30 && p <= 37)
                Fg = p - 30;
            else if (p == 39)
                Fg = -1;
            else if (p >= 40 && p <= 47)
                Bg = p - 40;
            else if (p == 49)
                Bg = -1;
            else if (p >= 90 && p <= 97)
                Fg = p - 90 + 8;
            else if (p >= 100 && p <= 107)
                Bg = p - 100;
            else if ((p == 38 || p == 48) && i + 2 < v.size() && v[i + 1] == 5) {
                (p == 38 ? Fg : Bg) = v[i + 2];
                i += 2;
            }
        }
    }
    TShown Cell(std::string glyph) const {
        static constexpr int Pc[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // ANSI order to PC order
        TShown c;
        c.Glyph = std::move(glyph);
        c.Fg = (Fg < 0 ? 7 : Pc[Fg & 7]) | (Bold || Fg >= 8 ? 8 : 0);
        c.Bg = Bg < 0 ? 0 : Pc[Bg & 7];
        c.Blink = Blink;
        return c;
    }

  private:
    int Fg = -1, Bg = -1;
    bool Bold = false, Blink = false;
};

inline TGrid ParseCapture(const std::string& text) {
    TGrid grid(1);
    TSgr sgr;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            grid.emplace_back();
            ++i;
        } else if (b == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e)) ++end;
            if (end < text.size() && text[end] == 'm') sgr.Apply(text.substr(i + 2, end - i - 2));
            i = end + 1;
        } else {
            const std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
            grid.back().push_back(sgr.Cell(text.substr(i, len)));
            i += len;
        }
    }
    return grid;
}

inline bool CellShown(const TGrid& grid, int r, int c) {
    return r < static_cast<int>(grid.size()) && c < static_cast<int>(grid[r].size());
}

// Empty when the pane shows Want, else the first difference, over the rows
// firstRow to lastRow (1-based), 80 columns each. A capture leaves out the
// cells at the end of a row that the terminal cleared with its own erase
// (where it has back-colour erase): those must be blank, and their
// background cannot be seen there (in either grid, which may both be
// captures).
inline std::string Difference(const TGrid& want, const TGrid& got, int firstRow = 1,
                              int lastRow = 25) {
    for (int r = firstRow - 1; r < lastRow; ++r) {
        for (int c = 0; c < 80; ++c) {
            const bool wanted = CellShown(want, r, c);
            const TShown w = wanted ? want[r][c] : TShown{};
            const bool shown = CellShown(got, r, c);
            const TShown g = shown ? got[r][c] : TShown{};
            // A blank shows only its background.
            const bool visible = w.Glyph != " ";
            if (g.Glyph != w.Glyph || (shown && wanted && g.Bg != w.Bg) ||
                (visible && (g.Fg != w.Fg || g.Blink != w.Blink))) {
                char buf[200];
                std::snprintf(buf, sizeof buf,
                              "col %d row %d: want '%s' fg %d bg %d blink %d, got '%s' fg %d "
                              "bg %d blink %d",
                              c + 1, r + 1, w.Glyph.c_str(), w.Fg, w.Bg, w.Blink, g.Glyph.c_str(),
                              g.Fg, g.Bg, g.Blink);
                return buf;
            }
        }
    }
    return {};
}
