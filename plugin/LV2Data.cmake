# Run after JUCE writes the LV2 bundle's data (plugin/CMakeLists.txt): the vendor has no web
# address or e-mail address, which JUCE still writes as empty URIs; a host reads those as the
# bundle's own file and shows it as the author's homepage. Dropped.
# Expects: TTL, the bundle's dsp.ttl.
file(READ "${TTL}" text)
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" text "${text}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
file(WRITE "${TTL}" "${text}")
