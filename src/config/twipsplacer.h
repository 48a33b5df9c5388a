#pragma once

class QWidget;

namespace brindle::config {

// Places controls by the twips the forms are drawn in.
class TwipsPlacer final {
public:
    explicit TwipsPlacer(double twipsPerPixel);

    int px(double twips) const;
    void place(QWidget *widget, int left, int top, int width, int height) const;

private:
    double m_twipsPerPixel;
};

// The forms were drawn for a small dialog font; with a wider font a caption could be cut
// off. Grows every direct child of `panel` whose text does not fit, keeping it inside the
// panel: right-aligned labels grow to the left, everything else to the right, and
// heights grow evenly around the middle.
void GrowToFit(QWidget *panel);

} // namespace brindle::config
