// HDF5 through the library's C interface: chunked, deflated datasets that
// grow by a block of rows at a time, so that memory stays small whatever
// the recording's length. The file is also a netCDF-4 file under the CF
// conventions (dimension scales, units), so that xarray and netCDF tools
// open it with its coordinates.
#include "hdf5_out.h"

#include <cerrno>
#include <hdf5.h>
#include <hdf5_hl.h>

#include "platform/files.h"

enum { FORMAT_VERSION = 1, BLOCK_BYTES = 1 << 20 };

const bool hdf5_available = true;

struct Hdf5Out {
    std::string path;
    std::string temporary;    // the file written, renamed to path when complete
    bool overwrite = false;
    hid_t file = -1;
    hid_t power = -1, time = -1, centre = -1, lost = -1;
    int32_t bins = 0;
    hsize_t block_rows = 0;   // rows buffered before a write, one chunk
    hsize_t rows = 0;         // rows in the file
    std::vector<float> power_block;
    std::vector<double> time_block, centre_block;
    std::vector<uint32_t> lost_block;
};

// HDF5 reports through return values here; its own stack print is noise.
// Its clean-up at exit would close again a file whose close failed on a
// full disk, and crash: the files are closed here, the process does the rest.
static void silence() {
    H5dont_atexit();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

static int failure() { return errno != 0 ? errno : EIO; }

static hid_t growing(hid_t file, const char* name, hid_t type, int rank, hsize_t chunk_rows,
                     hsize_t columns) {
    hsize_t dims[2] = {0, columns}, max[2] = {H5S_UNLIMITED, columns}, chunk[2] = {chunk_rows, columns};
    hid_t space = H5Screate_simple(rank, dims, max);
    hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(properties, rank, chunk);
    H5Pset_shuffle(properties);
    H5Pset_deflate(properties, 1);  // noise hardly compresses: the fastest level
    hid_t set = H5Dcreate2(file, name, type, space, H5P_DEFAULT, properties, H5P_DEFAULT);
    H5Pclose(properties);
    H5Sclose(space);
    return set;
}

static void close_all(Hdf5Out* o) {
    for (hid_t* set : {&o->power, &o->time, &o->centre, &o->lost})
        if (*set >= 0) H5Dclose(*set), *set = -1;
    if (o->file >= 0) H5Fclose(o->file), o->file = -1;
}

// Only the new file goes: what stood at the path stays as it was.
void hdf5_abandon(Hdf5Out* o) {
    close_all(o);
    file_remove(o->temporary.c_str());
    delete o;
}

Hdf5Out* hdf5_begin(const char* path, bool overwrite, int32_t bins, int* error) {
    silence();
    Hdf5Out* o = new Hdf5Out;
    o->path = path;
    o->overwrite = overwrite;
    o->bins = bins;
    o->block_rows = hsize_t(BLOCK_BYTES / 4 / bins);
    if (o->block_rows < 1) o->block_rows = 1;
    OutputPlace place = output_place(path);
    if (place != PLACE_ABSENT && (!overwrite || place == PLACE_OTHER)) {
        *error = overwrite ? EINVAL : EEXIST;
        delete o;
        return nullptr;
    }
    if (!output_temporary_beside(path, &o->temporary, error)) {
        delete o;
        return nullptr;
    }
    errno = 0;
    o->file = H5Fcreate(o->temporary.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (o->file < 0) {
        *error = failure();
        file_remove(o->temporary.c_str());
        delete o;
        return nullptr;
    }
    // One chunk of the row datasets per block of power rows, 1 MB at most.
    o->power = growing(o->file, "power", H5T_IEEE_F32LE, 2, o->block_rows, hsize_t(bins));
    o->time = growing(o->file, "time", H5T_IEEE_F64LE, 1, o->block_rows, 1);
    o->centre = growing(o->file, "centre_frequency", H5T_IEEE_F64LE, 1, o->block_rows, 1);
    o->lost = growing(o->file, "lost", H5T_STD_U32LE, 1, o->block_rows, 1);
    if (o->power < 0 || o->time < 0 || o->centre < 0 || o->lost < 0) {
        *error = failure();
        hdf5_abandon(o);
        return nullptr;
    }
    return o;
}

static bool append(hid_t set, hid_t memory_type, hsize_t at, hsize_t rows, hsize_t columns,
                   int rank, const void* data) {
    hsize_t size[2] = {at + rows, columns}, start[2] = {at, 0}, count[2] = {rows, columns};
    if (H5Dset_extent(set, size) < 0) return false;
    hid_t file_space = H5Dget_space(set);
    hid_t memory_space = H5Screate_simple(rank, count, nullptr);
    bool ok = file_space >= 0 && memory_space >= 0 &&
              H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
              H5Dwrite(set, memory_type, memory_space, file_space, H5P_DEFAULT, data) >= 0;
    if (memory_space >= 0) H5Sclose(memory_space);
    if (file_space >= 0) H5Sclose(file_space);
    return ok;
}

static bool flush_block(Hdf5Out* o, int* error) {
    hsize_t n = o->time_block.size();
    if (n == 0) return true;
    errno = 0;
    bool ok = append(o->power, H5T_NATIVE_FLOAT, o->rows, n, hsize_t(o->bins), 2, o->power_block.data()) &&
              append(o->time, H5T_NATIVE_DOUBLE, o->rows, n, 1, 1, o->time_block.data()) &&
              append(o->centre, H5T_NATIVE_DOUBLE, o->rows, n, 1, 1, o->centre_block.data()) &&
              append(o->lost, H5T_NATIVE_UINT32, o->rows, n, 1, 1, o->lost_block.data());
    if (!ok) {
        *error = failure();
        return false;
    }
    o->rows += n;
    o->power_block.clear();
    o->time_block.clear();
    o->centre_block.clear();
    o->lost_block.clear();
    return true;
}

bool hdf5_row(Hdf5Out* o, const float* power, double time, double centre, uint32_t lost,
              int* error) {
    o->power_block.insert(o->power_block.end(), power, power + o->bins);
    o->time_block.push_back(time);
    o->centre_block.push_back(centre);
    o->lost_block.push_back(lost);
    return o->time_block.size() < o->block_rows || flush_block(o, error);
}

static bool attribute(hid_t object, const char* name, hid_t file_type, hid_t memory_type,
                      const void* value) {
    hid_t space = H5Screate(H5S_SCALAR);
    hid_t a = H5Acreate2(object, name, file_type, space, H5P_DEFAULT, H5P_DEFAULT);
    bool ok = a >= 0 && H5Awrite(a, memory_type, value) >= 0;
    if (a >= 0) H5Aclose(a);
    H5Sclose(space);
    return ok;
}

// Variable-length UTF-8 text, as h5py reads into str.
static hid_t text_type() {
    hid_t t = H5Tcopy(H5T_C_S1);
    H5Tset_size(t, H5T_VARIABLE);
    H5Tset_cset(t, H5T_CSET_UTF8);
    return t;
}

static bool text_attribute(hid_t object, const char* name, const std::string& value) {
    hid_t t = text_type();
    const char* p = value.c_str();
    bool ok = attribute(object, name, t, t, &p);
    H5Tclose(t);
    return ok;
}

static bool texts_attribute(hid_t file, const char* name, const std::vector<std::string>& values) {
    std::vector<const char*> p;
    for (const std::string& v : values) p.push_back(v.c_str());
    hsize_t n = p.size();
    hid_t t = text_type();
    hid_t space = H5Screate_simple(1, &n, nullptr);
    hid_t a = H5Acreate2(file, name, t, space, H5P_DEFAULT, H5P_DEFAULT);
    bool ok = a >= 0 && H5Awrite(a, t, p.data()) >= 0;
    if (a >= 0) H5Aclose(a);
    H5Sclose(space);
    H5Tclose(t);
    return ok;
}

static bool int_attribute(hid_t file, const char* name, int32_t v) {
    return attribute(file, name, H5T_STD_I32LE, H5T_NATIVE_INT32, &v);
}

// What CF readers take from each dataset: time and frequency become the
// coordinates of power, and time that of the per-row values.
static bool describe(Hdf5Out* o, hid_t frequency, const Hdf5Attributes& a) {
    std::string power_name = "power, sum of " + std::to_string(a.average) +
                             (a.average == 1 ? " transform" : " transforms") +
                             (a.channels == 1 ? "" : ", " + a.mode) + " (linear, arbitrary units)";
    return H5DSset_scale(o->time, "time") >= 0 && H5DSset_scale(frequency, "frequency") >= 0 &&
           H5DSattach_scale(o->power, o->time, 0) >= 0 &&
           H5DSattach_scale(o->power, frequency, 1) >= 0 &&
           H5DSattach_scale(o->centre, o->time, 0) >= 0 &&
           H5DSattach_scale(o->lost, o->time, 0) >= 0 &&
           text_attribute(o->time, "units", "seconds since 1970-01-01T00:00:00Z") &&
           text_attribute(o->time, "calendar", "standard") &&
           text_attribute(o->time, "standard_name", "time") &&
           text_attribute(o->time, "long_name", "UTC time of the datagram that completed the row") &&
           text_attribute(frequency, "units", "Hz") &&
           text_attribute(frequency, "long_name", "frequency of the bin") &&
           text_attribute(o->centre, "units", "MHz") &&
           text_attribute(o->centre, "long_name", "centre frequency of the row's passband") &&
           text_attribute(o->lost, "units", "1") &&
           text_attribute(o->lost, "long_name", "datagrams lost in the row, zero-filled") &&
           // Arbitrary units: "1" is the CF unit of a quantity without one.
           text_attribute(o->power, "units", "1") && text_attribute(o->power, "long_name", power_name) &&
           text_attribute(o->power, "comment",
                          "the bins' squared magnitudes (two channels: combined as the mode says), "
                          "summed over the row's transforms as dulmo sums them; lost datagrams "
                          "count as zeros") &&
           text_attribute(o->file, "Conventions", "CF-1.10") && text_attribute(o->file, "title", a.title) &&
           text_attribute(o->file, "history", a.history);
}

bool hdf5_end(Hdf5Out* o, const double* frequency, const Hdf5Attributes& a, int* error) {
    if (!flush_block(o, error)) {
        hdf5_abandon(o);
        return false;
    }
    errno = 0;
    hsize_t n = hsize_t(o->bins);
    hid_t space = H5Screate_simple(1, &n, nullptr);
    hid_t set = H5Dcreate2(o->file, "frequency", H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT,
                           H5P_DEFAULT);
    bool ok = set >= 0 && H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, frequency) >= 0 &&
              describe(o, set, a);
    if (set >= 0) H5Dclose(set);
    H5Sclose(space);
    double overlap = a.overlap;
    int32_t version = FORMAT_VERSION;
    ok = ok && int_attribute(o->file, "sample_rate", a.sample_rate) &&
         int_attribute(o->file, "fft_size", a.fft_size) &&
         int_attribute(o->file, "channels", a.channels) &&
         int_attribute(o->file, "window_parameter", a.window_parameter) &&
         attribute(o->file, "overlap", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &overlap) &&
         text_attribute(o->file, "mode", a.mode) && int_attribute(o->file, "average", a.average) &&
         texts_attribute(o->file, "source", a.source) &&
         attribute(o->file, "frequency_offset", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &a.frequency_offset) &&
         int_attribute(o->file, "format_version", version);
    if (!a.baseline.empty()) ok = ok && text_attribute(o->file, "baseline", a.baseline);
    for (hid_t* s : {&o->power, &o->time, &o->centre, &o->lost})
        if (H5Dclose(*s) < 0) ok = false;
    o->power = o->time = o->centre = o->lost = -1;
    // The last chunks and the file's metadata reach the disk here.
    if (ok && H5Fclose(o->file) < 0) ok = false;
    o->file = -1;
    if (!ok) {
        *error = failure();
        hdf5_abandon(o);
        return false;
    }
    // Complete and closed: now it takes the path's place.
    if (o->overwrite && output_place(o->path.c_str()) == PLACE_OTHER) {
        *error = EINVAL;
        hdf5_abandon(o);
        return false;
    }
    if (!file_rename(o->temporary.c_str(), o->path.c_str(), o->overwrite, error)) {
        hdf5_abandon(o);
        return false;
    }
    delete o;
    return true;
}
