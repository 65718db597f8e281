# Sourced by the fake window programs: frame TEXT writes one frame (texts under 256 bytes) to the
# plug-in's end of the socket pair, descriptor 3.
frame() { printf "\\$(printf %03o ${#1})\\000\\000\\000%s" "$1" >&3; }
