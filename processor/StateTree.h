#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The names of the parameter tree and of the saved state, as hosts keep them
// in their sessions: changing one loses every saved setting.
namespace pelorbank::processor::state_tree
{
inline const juce::Identifier rootType { "PELORBANK" };        // the saved state's root
inline const juce::Identifier versionProperty { "stateVersion" };
inline const juce::Identifier parametersType { "PARAMETERS" }; // the parameter tree, inside the root
inline const juce::Identifier paramType { "PARAM" };           // one parameter's entry
inline const juce::Identifier idProperty { "id" };             // its identifier
inline const juce::Identifier valueProperty { "value" };       // its plain value
inline const juce::Identifier presetProperty { "preset" };     // the factory preset index, on the tree
} // namespace pelorbank::processor::state_tree
