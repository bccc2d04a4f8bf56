#pragma once

#include "FileInput.h"
#include "PresetManager.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <vector>

// The pieces an import format is made of. PresetManager::importPresetFile reads
// the chosen file into memory once (refusing files far larger than any preset
// or dump), asks each format of its table in turn whether it reads the file, and
// lets the first that does turn it into patches. Writing is the dispatch's
// work: one patch becomes a preset without a bank, several become a new bank.
// Adding a format is one reader and one row of the table in PresetImport.cpp.
namespace presetimport
{
// The file being imported.
struct Source
{
    const juce::File& file;
    const juce::MemoryBlock& bytes; // the whole file
    const PresetManager& manager;   // for neutralImportBase()

    // The file's name with its extension, without its folder, as messages show
    // it, and without its extension; valid UTF-8 whatever bytes the name holds.
    juce::String fileName() const { return filein::fileName (file); }
    juce::String baseName() const { return filein::fileNameWithoutExtension (file); }
    // The file's bytes start with these.
    bool startsWith (const unsigned char* signature, std::size_t length) const;
};

// One patch found in a file. build makes its preset document (root
// "PARAMETERS"; global parameters may still be in it), or nullptr when it
// cannot be built. Built one at a time while writing, so a large bank never
// holds all its documents at once.
struct Patch
{
    juce::String name;
    std::function<std::unique_ptr<juce::XmlElement>()> build;
};

// What a format makes of a file.
struct Reading
{
    // Why the file has no patch, for the user; read when patches is empty.
    juce::String failure;
    std::vector<Patch> patches;
    // For a file of several patches: the bank's wanted name and the message when
    // none of them could be written.
    juce::String bankBaseName;
    juce::String bankFailure;
};

struct Format
{
    // Whether this format reads the file (by its extension, ignoring case, and
    // where that is not enough by its first bytes).
    bool (*reads) (const Source&);
    Reading (*read) (const Source&);
};

// The dispatch's writers, the same for every format. A single patch becomes a
// preset without a bank, named after the patch (numbered when the name or its
// file is taken). Several patches go into a new bank folder, numbered in file
// order ("007 Brass Lead.xml"); a patch that cannot be built keeps its number
// free. A bank folder left empty by a failed import is removed again. A bank
// takes at most maxPatches presets; the message then says how many of how many.
void writeSinglePreset (const Patch& patch, PresetManager::ImportResult& result, const PresetManager& manager);
void writeBank (const Reading& reading, const juce::File& sourceFile, PresetManager::ImportResult& result,
    const PresetManager& manager, int maxPatches = PresetManager::kMaxImportedPatches);

// The readers of the formats built here (PresetImport.cpp).
bool isVirusDump (const Source&);
Reading readVirusDump (const Source&);
bool isSysexFile (const Source&);
Reading readProphetDump (const Source&);
bool isReproPreset (const Source&); // H2pImport.cpp
Reading readReproPreset (const Source&);
bool anyFile (const Source&);
Reading readOwnPreset (const Source&);
} // namespace presetimport
