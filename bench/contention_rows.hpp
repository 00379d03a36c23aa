#pragma once

// Whether the tone's thread waits for ordinary threads: a 2 kHz tone alone,
// beside an ordinary thread that sets the same note in a tight loop, beside
// one that sets a new note every millisecond, and traced into a FIFO whose
// reader has stopped. Each row runs `seconds` in five rounds, the rows taking
// turns, with the tone's thread, the caller's and three busy loops on one
// core, so that an ordinary thread that holds something the tone needs can be
// preempted there; it gives the worst gap between edges beyond the
// half-period and the edges over 1 ms late, of all rounds and the
// second-highest of the rounds', the edges made against those due and the
// tone thread's CPU.
void printContentionRows(double seconds);
