// The spectrum plot's traces and drawing.
#include "viewer_fixture.h"
#include "waterfall/commands.h"
#include "waterfall/spectrum_plot.h"

using SpectrumPlotDraw = ViewerFixture;

TEST_F(SpectrumPlotDraw, Debug) {
    set_up_viewer();
    feed(300);
    step_back();
    expand_frequency();
    choices.now.spectrum = true;
    redraw_waterfall();
    const SpectrumPlot& p = spectrum_plot;
    printf("drawn %d in %d rect %d %d %d %d top %g bottom %g w %d holds %d\n", p.drawn, p.place.in_picture, p.place.rect.x, p.place.rect.y, p.place.rect.width, p.place.rect.height, p.top_db, p.bottom_db, p.traces.width, p.traces.holds_valid);
    for (int x = 0; x < p.traces.width; x += 20) printf("%d: %g %g %g %g | %d %d\n", x, p.traces.newest[x], p.traces.mean[x], p.traces.minimum[x], p.traces.peak[x], p.row_of[0][x], p.row_of[2][x]);
}
