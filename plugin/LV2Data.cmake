# Run after JUCE writes the LV2 bundle's data (plugin/CMakeLists.txt).
#  - The vendor has no web address or e-mail address, which JUCE still writes as empty URIs; a
#    host reads those as the bundle's own file and shows it as the author's homepage. Dropped.
#  - "delay" is in milliseconds: hosts print its value with the unit (Ardour 7.3: "25.00 ms").
#  - The editor has a fixed size (its layouts switch it): JUCE says so in ui.ttl, which hosts
#    that find UIs through lilv never read, so the manifest says it too. jalv then sizes its
#    window to the editor, both ways.
# Expects: TTL, the bundle's dsp.ttl; MANIFEST, its manifest.ttl.
file(READ "${TTL}" text)
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
set(delay_head "plug:delay\n\ta lv2:Parameter ;\n")
string(FIND "${text}" "${delay_head}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TTL} does not describe the delay parameter as expected; review ${CMAKE_CURRENT_LIST_FILE}")
endif()
string(REPLACE "${delay_head}" "${delay_head}\tunits:unit units:ms ;\n" text "${text}")
file(WRITE "${TTL}" "${text}")

file(READ "${MANIFEST}" text)
set(ui_head "\ta ui:X11UI ;\n")
string(FIND "${text}" "${ui_head}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${MANIFEST} does not describe the editor as expected; review ${CMAKE_CURRENT_LIST_FILE}")
endif()
string(REPLACE "${ui_head}" "${ui_head}\tlv2:optionalFeature ui:noUserResize ;\n" text "${text}")
file(WRITE "${MANIFEST}" "${text}")
