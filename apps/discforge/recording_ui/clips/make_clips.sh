#!/bin/sh
# Draws the progress dialog's animation clips (48x48 animated GIFs) with ImageMagick. Run it in
# this folder after changing a clip; the GIFs are committed.
set -e
disc() {  # name, colour of the turning sector
  frames=""
  for i in 0 1 2 3 4 5 6 7; do
    a=$((i * 45))
    convert -size 48x48 xc:none -fill '#c8d2de' -stroke '#4a5a6a' -draw 'circle 24,24 24,3' \
      -fill "$2" -stroke none -draw "path 'M 24,24 L $(awk -v a=$a 'BEGIN{r=21;p=3.14159265/180;printf "%.1f,%.1f A 21,21 0 0,1 %.1f,%.1f", 24+r*sin(a*p),24-r*cos(a*p),24+r*sin((a+45)*p),24-r*cos((a+45)*p)}') Z'" \
      -fill '#f0f0f0' -stroke '#4a5a6a' -draw 'circle 24,24 24,19' "f$i.png"
    frames="$frames f$i.png"
  done
  convert -delay 12 -loop 0 -dispose background $frames "clip_$1.gif"
  rm -f f?.png
}
disc 2055 '#b5523b'   # layout validation
disc 2056 '#2e8b57'   # file-system generation
disc 2060 '#d9822b'   # writing a track
disc 2061 '#7b5ea7'   # table of contents
disc 2079 '#3a7bd5'   # preparing an audio track
disc 2080 '#2a9d8f'   # preparing a data track
# The end clips, played once: a mark drawn in four steps.
end() {  # name, colour, path
  frames=""
  for i in 1 2 3 4; do
    convert -size 48x48 xc:none -fill '#c8d2de' -stroke '#4a5a6a' -draw 'circle 24,24 24,3' \
      -fill none -stroke "$2" -strokewidth $((i + 1)) -draw "$3" "f$i.png"
    frames="$frames f$i.png"
  done
  convert -delay 15 -loop 1 -dispose background $frames "clip_$1.gif"
  rm -f f?.png
}
end 2057 '#2e8b57' "polyline 13,25 21,33 36,15"
end 2058 '#c0392b' "line 15,15 33,33 line 33,15 15,33"
