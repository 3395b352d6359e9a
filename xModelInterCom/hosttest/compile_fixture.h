/* The compile fixture: one class whose device abstractions are wired to
 * each other by one automatic layout, and the platform of four DSPs it is
 * compiled for. Made as text here, since the wiring is one line per
 * element: 40 x 70 matrix inputs and outputs, a summer of 70 inputs. */
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const kCompileFixtureClassName = "velmor.host.CompileBox";
static const char* const kCompileFixtureDesign =
    "<Design Version=\"1\" Name=\"compiled\"><QuintrelDevice Name=\"compiled\" "
    "ClassName=\"velmor.host.CompileBox\"/></Design>";

/* Compressors in one chain: more than the matrix's DSP has left, so the
 * chain takes a second DSP and its own run order. */
enum { kCompileFixtureChain = 25 };

typedef struct FixtureText {
    char* data;
    size_t length;
    size_t capacity;
} FixtureText;

static void fixtureAppend(FixtureText* t, const char* format, ...)
{
    for (;;) {
        va_list arguments;
        va_start(arguments, format);
        const size_t room = t->capacity - t->length;
        const int n = vsnprintf(t->data + t->length, room, format, arguments);
        va_end(arguments);
        if (n < 0)
            return;
        if ((size_t)n < room) {
            t->length += (size_t)n;
            return;
        }
        const size_t grown = (t->capacity + (size_t)n + 1) * 2;
        char* bigger = (char*)realloc(t->data, grown);
        if (bigger == NULL)
            return;
        t->data = bigger;
        t->capacity = grown;
    }
}

static void fixtureWire(FixtureText* t, const char* from, const char* outPort, int outIndex, const char* to,
                        const char* inPort, int inIndex)
{
    fixtureAppend(t, "<FromDA Name=\"%s\" OutPort=\"%s\" XScript=\"%d\"/>", from, outPort, outIndex);
    fixtureAppend(t, "<ToDA Name=\"%s\" InPort=\"%s\" XScript=\"%d\"/>", to, inPort, inIndex);
}

static void fixtureAbstraction(FixtureText* t, const char* name, const char* type, const char* properties)
{
    fixtureAppend(t, "<DeviceAbstraction Name=\"%s\" TypeName=\"%s\">%s</DeviceAbstraction>", name, type, properties);
}

/* Sources s0..s4 and sinks k0..k10 ("Source"/"Sink" with a path each);
 * matrix M (40 x 70), summer Sum (a mixer of 70 channels), loop mixer Loop
 * and volume V in a feedback loop, VoIP endpoint Voip, echo canceller Aec of
 * 6 channels, and a chain of compressors c0.. to k10. s0 is fanned out to
 * M's first 20 inputs, the loop and the chain. */
static char* compileFixtureClass(void)
{
    FixtureText t = {(char*)malloc(4096), 0, 4096};
    if (t.data == NULL)
        return NULL;
    fixtureAppend(&t, "<ProcessingObject Version=\"1\" ClassName=\"%s\">", kCompileFixtureClassName);
    char name[16], path[64];
    for (int i = 0; i < 5; ++i) {
        snprintf(name, sizeof name, "s%d", i);
        snprintf(path, sizeof path, "<Property Name=\"path\">IO1/source%d</Property>", i);
        fixtureAbstraction(&t, name, "Source", path);
    }
    for (int i = 0; i < 11; ++i) {
        snprintf(name, sizeof name, "k%d", i);
        snprintf(path, sizeof path, "<Property Name=\"path\">IO1/sink%d</Property>", i);
        fixtureAbstraction(&t, name, "Sink", path);
    }
    fixtureAbstraction(&t, "M", "KelZorvaMatrixMixerDA",
                       "<ULongProperty Name=\"inputs\">40</ULongProperty>"
                       "<ULongProperty Name=\"outputs\">70</ULongProperty>");
    fixtureAbstraction(&t, "Sum", "KelZorvaMixerDA",
                       "<ULongProperty Name=\"channels\">70</ULongProperty>"
                       "<ULongProperty Name=\"stereo\">2</ULongProperty>");
    fixtureAbstraction(&t, "Loop", "KelZorvaMixerDA",
                       "<ULongProperty Name=\"channels\">2</ULongProperty>"
                       "<ULongProperty Name=\"stereo\">2</ULongProperty>");
    fixtureAbstraction(&t, "V", "KelZorvaVolumeDA", "");
    for (int i = 0; i < kCompileFixtureChain; ++i) {
        snprintf(name, sizeof name, "c%d", i);
        fixtureAbstraction(&t, name, "KelZorvaCompressorDA", "");
    }
    fixtureAbstraction(&t, "Voip", "KelZorvaVoipDA", "");
    fixtureAbstraction(&t, "Aec", "KelZorvaAecDA", "<ULongProperty Name=\"channels\">6</ULongProperty>");

    fixtureAppend(&t, "<Layout Type=\"Auto\">");
    for (int i = 0; i < 40; ++i)
        fixtureWire(&t, i < 20 ? "s0" : "s1", "o_source", 0, "M", "i_in", i);
    for (int j = 0; j < 70; ++j)
        fixtureWire(&t, "M", "o_out", j, "Sum", "i_in", j);
    fixtureWire(&t, "Sum", "m_out", 0, "k0", "i_sink", 0);
    fixtureWire(&t, "Sum", "m_out", 1, "k1", "i_sink", 0);
    /* The loop: Loop -> V -> Loop, fed by the fanned-out source. */
    fixtureWire(&t, "s0", "o_source", 0, "Loop", "i_in", 0);
    fixtureWire(&t, "Loop", "m_out", 0, "V", "i_in", 0);
    fixtureWire(&t, "V", "o_out", 0, "Loop", "i_in", 1);
    fixtureWire(&t, "V", "o_out", 0, "k2", "i_sink", 0);
    /* The chain: from the fanned-out source to the one output left. */
    fixtureWire(&t, "s0", "o_source", 0, "c0", "i_in", 0);
    for (int i = 1; i < kCompileFixtureChain; ++i) {
        char from[16];
        snprintf(from, sizeof from, "c%d", i - 1);
        snprintf(name, sizeof name, "c%d", i);
        fixtureWire(&t, from, "o_out", 0, name, "i_in", 0);
    }
    snprintf(name, sizeof name, "c%d", kCompileFixtureChain - 1);
    fixtureWire(&t, name, "o_out", 0, "k10", "i_sink", 0);
    fixtureWire(&t, "s2", "o_source", 0, "Voip", "i_in", 0);
    fixtureWire(&t, "Voip", "o_out", 0, "k3", "i_sink", 0);
    for (int c = 0; c < 6; ++c) {
        fixtureWire(&t, "s3", "o_source", 0, "Aec", "i_in", c);
        fixtureWire(&t, "s4", "o_source", 0, "Aec", "i_ref", c);
    }
    for (int c = 0; c < 6; ++c) {
        snprintf(name, sizeof name, "k%d", 4 + c);
        fixtureWire(&t, "Aec", "o_out", c, name, "i_sink", 0);
    }
    fixtureAppend(&t, "</Layout></ProcessingObject>");
    return t.data;
}

/* An I/O device IO1 whose sources and sinks the design's inputs and
 * outputs name, and four DSPs of 64 channels each way, named `dsp` and 1 to
 * 4: the third may host 2 VoIP endpoints and the fourth 8 echo-canceller
 * channels. `manyBlockSizes` offers four block sizes; the platform's
 * compiler still packs for its one block size, 32. `capacity` is the DSPs'
 * "Cycles Per Second" as its typed text. */
static char* compileFixturePlatform(int manyBlockSizes, const char* dsp, const char* capacity)
{
    FixtureText t = {(char*)malloc(4096), 0, 4096};
    if (t.data == NULL)
        return NULL;
    fixtureAppend(&t,
                  "{\"Platform\": {\"Name\": \"Z\", \"Version\": {\"Major\": 1, \"Minor\": 0, \"Patch\": 0}, "
                  "\"Supported Block Sizes\": %s, \"FPGA\": {\"Instance Name\": \"Router\", \"Num Inputs\": 16, "
                  "\"Num Outputs\": 16, \"Latency\": 2, \"Supported Sample Rates\": [48000], \"IO ports\": [",
                  manyBlockSizes ? "[16, 32, 64, 128]" : "[32]");
    for (int d = 1; d <= 4; ++d)
        fixtureAppend(&t,
                      "%s{\"Port Name\": \"in_%s%d\", \"Direction\": \"Input\", \"Address\": %d, "
                      "\"Port Resources\": [{\"Sample Rate\": 48000, \"Size\": 64}]}, "
                      "{\"Port Name\": \"out_%s%d\", \"Direction\": \"Output\", \"Address\": %d, "
                      "\"Port Resources\": [{\"Sample Rate\": 48000, \"Size\": 64}]}",
                      d == 1 ? "" : ", ", dsp, d, (d - 1) * 64, dsp, d, (d - 1) * 64);
    fixtureAppend(&t,
                  ", {\"Port Name\": \"in_IO1\", \"Direction\": \"Input\", \"Address\": 256, "
                  "\"Port Resources\": [{\"Sample Rate\": 48000, \"Size\": 64}]}, "
                  "{\"Port Name\": \"out_IO1\", \"Direction\": \"Output\", \"Address\": 256, "
                  "\"Port Resources\": [{\"Sample Rate\": 48000, \"Size\": 64}]}");
    fixtureAppend(&t, "]}, \"Devices\": [{\"Instance Name\": \"IO1\", \"Model\": \"I\", \"Type\": \"io\", "
                      "\"Device Id\": 9, \"Input Port\": \"out_IO1\", \"Output Port\": \"in_IO1\", "
                      "\"Properties\": {}}, ");
    for (int d = 1; d <= 4; ++d)
        fixtureAppend(&t,
                      "%s{\"Instance Name\": \"%s%d\", \"Model\": \"M\", \"Type\": \"dsp\", \"Device Id\": %d, "
                      "\"Input Port\": \"out_%s%d\", \"Output Port\": \"in_%s%d\", \"Properties\": {"
                      "\"Cycles Per Second\": \"%s\", \"Internal Ram\": \"double:1000000\", "
                      "\"External Ram\": \"double:16777216\"%s}}",
                      d == 1 ? "" : ", ", dsp, d, d, dsp, d, dsp, d, capacity,
                      d == 3 ? ", \"Voip Instances\": \"double:2\"" : d == 4 ? ", \"AEC Instances\": \"double:8\"" : "");
    fixtureAppend(&t, "]}}");
    return t.data;
}
