// The PNG export: the whole recording as one waterfall picture under the
// viewer's frequency scale under a caption that says what it shows, with UTC
// times down the left side.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "screen/png_image.h"

struct PictureSettings {
    const char* path;
    bool overwrite;
    int32_t width;      // waterfall columns asked for
    int64_t rows;       // rows that will follow
    float ref, gain;
    bool db_colour;     // by dB per transform, from db_ref over db_span
    float db_ref, db_span;
    int32_t colour_map; // ColourMap
    int32_t average;    // transforms in each row
    double centre;      // MHz, for the scale
    double seconds_per_row;   // the rows' pace, for the interval of the time labels
    // Given: the scale in absolute MHz with the offset added.
    bool frequency_offset_given;
    double frequency_offset;  // MHz
    // The caption's lines above the scale (centre, mode, average, times,
    // colours, the time direction): as many whatever the width, so that
    // pictures of one recording differ only in their width.
    std::vector<std::string> caption;
    std::vector<PngText> texts;  // the file's text chunks
    bool newest_first;  // as the viewer shows time; else oldest at the top
};

// Lays out the picture, draws the scale and starts the file. Needs the
// parameters learned and one power row allocated. false with *error set.
bool picture_begin(const PictureSettings& s, int* error);
// Draws power row 0 as the next line; time in UTC ns is its time. A row is
// labelled, as the viewer marks its lines, when it is the first at or after
// a multiple of the labels' interval; the label names that multiple.
bool picture_row(int64_t time_ns, int* error);
// After the last row: the bottom border, then the file is complete.
bool picture_end(int* error);
void picture_abandon();
