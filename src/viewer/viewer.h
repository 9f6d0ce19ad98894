// The viewer's context: the state of every subsystem in one struct. Each
// member is still owned by the thread its own header names; the layers reach
// their own members through the references their headers declare (`screen`,
// `ring`, `view`, ...), bound once to this one instance.
#pragma once

#include "base/key_queue.h"
#include "base/latency_probe.h"
#include "base/process.h"
#include "base/setup.h"
#include "net/receiver.h"
#include "net/transform_stream.h"
#include "screen/frame_buffer.h"
#include "screen/text.h"
#include "store/history.h"
#include "store/power_rows.h"
#include "store/row_fills.h"
#include "waterfall/axis.h"
#include "waterfall/baseline.h"
#include "waterfall/boxes.h"
#include "waterfall/choices.h"
#include "waterfall/colours.h"
#include "waterfall/lines.h"
#include "waterfall/readout.h"
#include "waterfall/pace.h"
#include "waterfall/replay.h"
#include "waterfall/screen_text.h"
#include "waterfall/snapshot.h"
#include "waterfall/spectrum_plot.h"
#include "waterfall/time_marks.h"
#include "waterfall/view.h"

struct Viewer {
    ProcessState process;
    SetupParams setup;
    KeyQueue keys;
    MouseState mouse_state;
    Screen screen;
    TextGrid text_grid;
    Receiver receiver;
    Fft2Ring ring;
    History history;
    HeldFiles held_files;
    ScratchReads scratch_reads;
    PowerRows power_rows;
    RowFillPool row_fill_pool;
    View view;
    Axis axis;
    Boxes boxes;
    Colours colours;
    ColourTable colour_table;
    Lines lines;
    ScreenText screen_text;
    ReplayState replay;
    Snapshots snapshots;
    Choices choices;
    ChoicesWriter choices_writer;
    Marks marks;
    ReadoutLine readout_line;
    Baseline baseline;
    SpectrumPlot spectrum_plot;
    WorkerPace pace;
    LatencyProbe latency;
};

extern Viewer viewer;

// Frees what the context holds (buffers, scratch files, semaphores, helper
// threads) and starts a fresh one, as at process start: for tests, benchmarks
// and tools, never while the viewer's other threads run.
void fresh_viewer();
