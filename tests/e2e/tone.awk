# Reads interleaved stereo 16-bit samples, one frame per line ("left right", as od -td2 -w4 prints),
# and prints the left channel's RMS level and the amplitude of its component at frequency f (a
# single-bin DFT), both as fractions of full scale.
# Usage: od -An -v -td2 -w4 | awk -v f=1000 -v rate=44100 -f tone.awk
BEGIN { n = 0; sum = 0; re = 0; im = 0; w = 2 * 3.141592653589793 * f / rate }
{
    v = $1 / 32767
    sum += v * v
    re += v * cos(w * n)
    im += v * sin(w * n)
    n++
}
END {
    if (n == 0) { print "0 0"; exit }
    printf "%.5f %.5f\n", sqrt(sum / n), 2 * sqrt(re * re + im * im) / n
}
