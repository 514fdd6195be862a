#pragma once
// The audio stream in one include, and a map of where each part lives:
//
//   ALSpeakers.h            TALSpeaker, TALSpeakers, channel <-> speaker rule
//   ALFormatRecord.h        TALWaveFormatRecord (the 40-byte record), MakeFormatRecord
//   ALAudioFormat.h         TALAudioFormat (a stage's own output format, with clamping and change hook)
//   ALBufferPool.h          TALBufferPool (process-wide pool of storage areas), TALPoolAllocator
//   ALAudioBuffer.h         TALAudioBuffer (shared copy-on-write block) and the block operations
//   ALNotifications.h       TOW... notification classes, MakeNotify, TOWNotifyPtr
//   ALStage.h               the locking scheme, TALStage, TALStageLock, TALGraphReadLock/WriteLock
//   ALPins.h                source and sink pins: audio, real-array, value/state pins
//   ALCommonFilter.h        TALCommonFilter (single-input stage base)
//   ALMultiInput.h          TALMultiInput, ALQueuedAudioSinkPin.h TALOWQueuedAudioSinkPin
//   ALAudioMixer.h          TALAudioMixer, TALAudioMixerChannelItem
//   ALClock.h               TALSharedClock (one thread per period)
//   MainThreadNotifier.h    IMainThreadPoster, TSLMainThreadNotify, ManualPoster

#include "audio/ALAudioBuffer.h"
#include "audio/ALAudioFormat.h"
#include "audio/ALAudioMixer.h"
#include "audio/ALCommonFilter.h"
#include "audio/ALNotifications.h"
#include "audio/ALPins.h"
#include "audio/ALStage.h"
#include "audio/MainThreadNotifier.h"
