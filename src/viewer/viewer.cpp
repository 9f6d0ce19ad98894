// The one instance of the viewer's context, and each layer's view of it.
#include "viewer/viewer.h"


// Defines the single object that holds the viewer's state and binds one global reference to each
// of its members, so that code including only its own layer's header works on the same data.
Viewer viewer;

// A reference cannot be rebound, so these name the storage inside viewer for the whole run; a new
// state has to be built in that same storage.
ProcessState& process = viewer.process;
SetupParams& setup = viewer.setup;
KeyQueue& keys = viewer.keys;
MouseState& mouse_state = viewer.mouse_state;
Screen& screen = viewer.screen;
TextGrid& text_grid = viewer.text_grid;
Receiver& receiver = viewer.receiver;
Fft2Ring& ring = viewer.ring;
History& history = viewer.history;
HeldFiles& held_files = viewer.held_files;
ScratchReads& scratch_reads = viewer.scratch_reads;
PowerRows& power_rows = viewer.power_rows;
RowFillPool& row_fill_pool = viewer.row_fill_pool;
View& view = viewer.view;
Axis& axis = viewer.axis;
Boxes& boxes = viewer.boxes;
Colours& colours = viewer.colours;
ColourTable& colour_table = viewer.colour_table;
Lines& lines = viewer.lines;
ScreenText& screen_text = viewer.screen_text;
ReplayState& replay = viewer.replay;
Snapshots& snapshots = viewer.snapshots;
Choices& choices = viewer.choices;
ChoicesWriter& choices_writer = viewer.choices_writer;
Marks& marks = viewer.marks;
ReadoutLine& readout_line = viewer.readout_line;
Baseline& baseline = viewer.baseline;
SpectrumPlot& spectrum_plot = viewer.spectrum_plot;
WorkerPace& pace = viewer.pace;
LatencyProbe& latency = viewer.latency;
