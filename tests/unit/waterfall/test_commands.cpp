// The command table drives the key dispatch and the clicks: every input it
// binds does exactly what running its command does.
#include <filesystem>
#include <set>

#include "viewer_fixture.h"
#include "store/history.h"
#include "waterfall/commands.h"
#include "waterfall/snapshot.h"
#include "waterfall/worker.h"

TEST(CommandTable, EveryInputBindsOneCommandAndEveryCommandHasOne) {
    ASSERT_FALSE(command_table.empty());
    EXPECT_NE(command_table.front().keys, nullptr);   // every binding belongs to a line
    std::set<int> bound;
    for (const CommandBinding& b : command_table) {
        SCOPED_TRACE(testing::Message() << "key " << b.key << " box " << b.box << " command " << int(b.command));
        EXPECT_EQ(b.keys == nullptr, b.text == nullptr);
        if (b.command == CMD_NONE) continue;
        bound.insert(b.command);
        if (b.key != 0) {
            EXPECT_EQ(b.box, NO_BOX);
            EXPECT_FALSE(b.key >= 'a' && b.key <= 'z');   // the dispatch sees letters upper-cased
            EXPECT_EQ(command_for_key(b.key), b.command);  // no earlier binding of the same key
        } else {
            ASSERT_NE(b.box, NO_BOX);
            EXPECT_EQ(command_for_click(b.box, b.button), b.command);
        }
    }
    for (int c = CMD_NONE + 1; c < CMD_COUNT; c++) EXPECT_TRUE(bound.count(c)) << "command " << c;
    EXPECT_EQ(command_for_key(0), CMD_NONE);
    EXPECT_EQ(command_for_click(NO_BOX, CLICK_LEFT), CMD_NONE);
}

struct Commands : ViewerFixture {
    // What a command leaves behind: the screen, the view, the pictures saved.
    struct Outcome {
        std::vector<uint8_t> frame;
        double x0;
        int32_t pixels_per_bin, bins_per_pixel, average_length, live, view_slot, pol_mode, frozen;
        float colour_ref, colour_gain;
        size_t pictures;   // saved by the command
        bool time_marks, cursor, absolute_scale, spectrum;
        int32_t spectrum_mean, held_lines;
        uint64_t baseline_changes;
        bool operator==(const Outcome&) const = default;
    };

    static size_t pictures() {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            n += entry.path().extension() == ".png";
        return n;
    }

    // A viewer set up alike each time, where every command changes
    // something: in the past, with rows to go further back and forward,
    // and a second channel for Z (the rows stay one-channel); the spectrum
    // plot on, for its holds and its mean.
    void start() {
        set_up_viewer();
        choices.now.spectrum = true;
        feed(300);
        step_back();
        expand_frequency();   // less than the whole transform across: room to pan
        receiver.channels = 2;
    }

    // Runs act on a fresh viewer. F1 and F2 would wait for a key: with
    // stop_flag set they show their screen and return at once.
    Outcome outcome_of(Command command, void (*act)(const CommandBinding&), const CommandBinding& b) {
        start();
        if (command == CMD_SHOW_HELP || command == CMD_SHOW_MORE_HELP) process.stop_flag.store(1);
        size_t pictures_before = pictures();
        testing::internal::CaptureStdout();
        act(b);
        finish_snapshots();
        testing::internal::GetCapturedStdout();
        return Outcome{frame(), axis.X0, axis.pixels_per_bin, axis.bins_per_pixel, view.average_length,
                       view.live, history.view_slot, power_rows.pol_mode, view.frozen,
                       colours.colour_ref, colours.colour_gain, pictures() - pictures_before,
                       choices.now.time_marks, choices.now.cursor, choices.now.absolute_scale,
                       choices.now.spectrum, choices.now.spectrum_mean, spectrum_plot.traces.held_lines,
                       baseline.changes};
    }

    void expect_input_runs_its_command(void (*input)(const CommandBinding&)) {
        const Outcome untouched = outcome_of(CMD_NONE, [](const CommandBinding&) {}, command_table.front());
        for (const CommandBinding& b : command_table) {
            if (b.command == CMD_NONE || (input == press_key) != (b.key != 0)) continue;
            SCOPED_TRACE(testing::Message() << "key " << b.key << " box " << b.box << " command " << int(b.command));
            Outcome by_command = outcome_of(b.command, [](const CommandBinding& c) { run_command(c.command); }, b);
            Outcome by_input = outcome_of(b.command, input, b);
            EXPECT_TRUE(by_input == by_command);
            EXPECT_FALSE(by_command == untouched);
        }
    }

    // As the worker takes a key: a letter may come in lower case.
    static void press_key(const CommandBinding& b) {
        int32_t code = b.key >= 'A' && b.key <= 'Z' ? b.key + ('a' - 'A') : b.key;
        dispatch_key(upper_case_key(code));
    }

    // A click inside the box, taken by the mouse thread and then the worker.
    static void click(const CommandBinding& b) {
        const ParamBox& p = boxes.param_boxes[b.box];
        int x = (p.x1 + p.x2) / 2, y = (p.y1 + p.y2) / 2;
        bool right = b.button == CLICK_RIGHT;
        mouse_state.mouse_x.store(x);
        mouse_state.mouse_y.store(y);
        auto& press = right ? mouse_state.right_press : mouse_state.left_press;
        auto& down = right ? mouse_state.right_down : mouse_state.left_down;
        record_button(press, down, true, x, y);
        take_mouse_snapshot();
        hit_test_boxes();
        record_button(press, down, false, x, y);
        handle_click();
    }
};

TEST_F(Commands, EveryTableKeyDispatchesItsCommand) { expect_input_runs_its_command(press_key); }

TEST_F(Commands, EveryTableClickRunsItsCommand) { expect_input_runs_its_command(click); }
