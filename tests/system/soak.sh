# What people do at a shell, round after round for the seconds given: files made, copied, sorted,
# searched and removed in /tmp, pipelines and loops, processes started, stopped and killed, traps,
# sleeps, and the ramdisk and /syst read. Every step checks its result; a wrong one is reported as
# "soak: FAULT". A line ends each round, at which the test sets the kernel's clock against the
# hardware's.
#
#   sh soak.sh SECONDS

# Without /dev/null, a script can start background jobs only under job control.
set -m

log=/tmp/soak.log
started=$(date +%s)
round=0

fault() {
    echo "soak: FAULT in round $round: $*"
}

expect() { # WHAT ACTUAL EXPECTED
    [ "$2" = "$3" ] || fault "$1 gave '$2', not '$3'"
}

files() {
    # Within the kernel's 32 arguments of a program.
    for i in $(seq 25); do
        echo "line $i of round $round" > f$i
        seq $i >> f$i
    done
    expect "ls" "$(ls | wc -l)" 25
    expect "cat" "$(cat f* | wc -l)" 350
    expect "sort" "$(cat f* | sort -n | uniq -c | sort -rn | head -1 | awk '{print $1, $2}')" "25 1"
    expect "sort -u" "$(sort -u -n f* | tail -1)" 25
    expect "grep -l" "$(grep -l "of round $round\$" f* | wc -l)" 25
    expect "grep -h" "$(grep -h '^1[0-9]$' f* | wc -l)" 115
    expect "xargs" "$(ls f* | xargs cat | wc -l)" 350

    mkdir copy
    cp f* copy/
    mv copy/f1 copy/first
    ln -s first copy/f1
    expect "readlink" "$(readlink copy/f1)" first
    cp -r copy again
    for file in f*; do
        cmp -s $file copy/$file && cmp -s $file again/$file || fault "cp: $file differs"
    done
    rm -r copy again
    rm f*
    expect "rm" "$(ls | wc -l)" 0
}

the_ramdisk() {
    md5sum /initrd/bin/* | cmp -s - /tmp/soak.fat || fault "the ramdisk's checksums changed"
    cp /initrd/bin/busybox bb
    cmp bb /initrd/bin/busybox || fault "cp from the ramdisk"
    gzip -c bb | gunzip -c | cmp -s - bb || fault "gzip | gunzip"
    tar cf files.tar -C /initrd bin
    expect "tar" "$(tar tf files.tar | grep -c /.)" "$(ls /initrd/bin | wc -l)"
    dd if=bb of=part bs=4096 skip=3 count=10
    expect "dd" "$(stat -c %s part)" 40960
    expect "tail -c" "$(tail -c +12289 bb | head -c 40960 | md5sum)" "$(md5sum < part)"
    truncate -s 100 part
    expect "truncate" "$(wc -c < part)" 100
    rm bb part files.tar
}

the_object_tree() {
    find /syst -type f -exec cat {} \; >> syst 2>&1
    cmp -s syst /tmp/soak.syst || fault "/syst reads differently"
    expect "find /syst" "$(find /syst | wc -l)" "$(cat /tmp/soak.syst.count)"
    rm syst
}

loops_and_pipelines() {
    n=0 i=0
    while [ $i -lt 2000 ]; do
        n=$((n + i * i))
        i=$((i + 1))
    done
    expect "while" $n 2664667000

    words=""
    for word in one two three four five; do
        case $word in
        t*) words="$words ${word#t}" ;;
        *) words="$words $word" ;;
        esac
    done
    expect "for" "$words" " one wo hree four five"

    expect "awk" "$(seq 5000 | awk '{ s += $1 } END { print s }')" 12502500
    expect "yes | head" "$(yes zomek | head -1000 | tr a-z A-Z | sort -u)" ZOMEK
    expect "sed" "$(seq 1000 | sed -n 's/^\(.*\)7$/\1/p' | wc -l)" 100
    expect "rev | sort" "$(seq 300 | rev | sort -n | tail -1)" 992
    expect "here-document" "$(cat << END | wc -w
$words
END
)" 5
}

processes() {
    sleep 30 &
    sleeper=$!
    kill $sleeper
    wait $sleeper
    expect "a killed sleep" $? 143

    # The shell learns of a stop and of the continue through bg, as a user's would.
    sh -c 'while :; do echo >> ticks; usleep 20000; done' &
    usleep 300000
    kill -STOP %%
    usleep 100000
    stopped_at=$(wc -l < ticks)
    usleep 500000
    expect "a stopped loop" $(wc -l < ticks) $stopped_at
    bg %%
    usleep 300000
    [ $(wc -l < ticks) -gt $stopped_at ] || fault "a continued loop stood still"
    kill -KILL %%
    wait %%
    expect "a killed loop" $? 137
    rm ticks

    pids=""
    for i in $(seq 15); do
        sleep 20 &
        pids="$pids $!"
    done
    kill $pids
    for pid in $pids; do
        wait $pid
        expect "one of many sleeps" $? 143
    done

    (exit 7)
    expect "a subshell" $? 7
    expect "the shell's own exit" "$(sh -c 'exit 5'; echo $?)" 5
}

signals() {
    got=0
    trap 'got=$((got + 1))' USR1
    for i in 1 2 3; do
        kill -USR1 $$
    done
    trap - USR1
    expect "a trap" $got 3

    rm -f trapped
    sh -c 'trap "echo caught >> trapped; exit 3" TERM; echo ready >> trapped; while :; do sleep 1; done' &
    trapper=$!
    while [ ! -s trapped ]; do
        usleep 50000
    done
    kill -TERM $trapper
    wait $trapper
    expect "a trapped TERM" $? 3
    expect "the trap's output" "$(cat trapped)" "ready
caught"
    rm trapped

    expect "SIGPIPE" "$(yes | head -c 3 | wc -c)" 3
}

sleeps() {
    before=$(date +%s)
    sleep 2
    usleep 300000
    sleep 0.7
    after=$(date +%s)
    [ $((after - before)) -ge 2 ] && [ $((after - before)) -le 4 ] ||
        fault "3 s of sleeps took $((after - before)) s"
}

a_round() {
    mkdir /tmp/soak.$round
    cd /tmp/soak.$round
    for step in files the_ramdisk the_object_tree loops_and_pipelines processes signals sleeps; do
        $step
    done
    cd /tmp
    rmdir /tmp/soak.$round || fault "the round left files behind"
}

md5sum /initrd/bin/* > /tmp/soak.fat
find /syst -type f -exec cat {} \; >> /tmp/soak.syst 2>&1
find /syst | wc -l > /tmp/soak.syst.count
ls /tmp > /tmp/soak.tmp

while :; do
    round=$((round + 1))
    a_round >> $log 2>&1
    grep "soak: FAULT" $log
    rm $log
    expect "the files in /tmp" "$(ls /tmp)" "$(cat /tmp/soak.tmp)"
    echo "soak: round $round done, next pid $(sh -c 'echo $$')"
    [ $(($(date +%s) - started)) -lt "$1" ] || break
done

rm /tmp/soak.fat /tmp/soak.syst /tmp/soak.syst.count /tmp/soak.tmp
echo "soak: $round rounds in $(($(date +%s) - started)) s"
