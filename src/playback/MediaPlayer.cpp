#include "playback/MediaPlayer.h"

#include "platform/StopGrace.h"
#include "playback/AudioTempo.h"
#include "playback/MediaDecoder.h"
#include "playback/SdlAudioOutput.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>

namespace brimvale {

namespace {

// Pictures decoded ahead of the clock: at least a few, and as many as fit the memory budget, so a file
// with sound keeps its sound as far ahead as the pictures allow.
constexpr std::size_t picturesAhead = 8;
constexpr qsizetype pictureBytesAhead = 96 << 20;
// Sound queued before the device starts (or starts again after a seek), so a slow start is not heard as
// gaps.
constexpr std::size_t soundBeforeStart = MediaPlayer::sampleRate / 4;
// How often a waiting decoder looks again at the ring and the clock.
constexpr auto pollInterval = std::chrono::milliseconds(5);
// Sound handed to the ring in one go.
constexpr std::size_t audioPiece = 4096;
// Queued sound a change of speed leaves as it is, played while the rest is made again.
constexpr std::size_t speedChangeLead = MediaPlayer::sampleRate / 5;

} // namespace

PlayerOpening MediaPlayer::open(const PlayerItem& item, const AudioChannelMaskState& mask,
                                std::chrono::milliseconds timeBudget) {
    PlayerOpening opening;
    MediaPlayerHandle player(new MediaPlayer());
    player->timeBudget_ = timeBudget;
    player->mask_ = &mask;
    player->items_.push_back(item);
    std::string whyNot;
    player->decoder_ = MediaDecoder::open(
        item.file, sampleRate, timeBudget, [raw = player.get()] { return raw->stopping_.load(); }, &whyNot);
    if (!player->decoder_) {
        opening.error = whyNot.empty() ? "The file cannot be played." : whyNot;
        return opening;
    }
    player->trackChannels_ = player->decoder_->trackChannels();
    player->duration_ = player->decoder_->durationSeconds();
    player->decoderDuration_ = player->duration_;
    // Without a device the sound is not heard, but the picture, meters and position go on.
    player->output_ = player->openSoundOutput(item.liveMute);
    player->thread_ = std::jthread([raw = player.get()](std::stop_token stop) {
        raw->decodeLoop(stop);
        // Closing the file can hang on a dying drive as a read can: it is done here, on the thread that
        // may be left behind, never by whoever ends the player.
        raw->decoder_.reset();
        raw->threadEnded();
    });
    pthread_setname_np(player->thread_.native_handle(), decodingThreadName);
    opening.player = std::move(player);
    return opening;
}

std::unique_ptr<SdlAudioOutput> MediaPlayer::openSoundOutput(bool liveMute) const {
    if (trackChannels_.empty()) {
        return nullptr;
    }
    auto opening = SdlAudioOutput::open(trackChannels_, sampleRate, *mask_);
    if (opening.output) {
        opening.output->setLiveMute(liveMute);
    }
    return std::move(opening.output);
}

bool MediaPlayer::soundOutputMissing() const {
    const std::lock_guard guard(lock_);
    return !trackChannels_.empty() && (!output_ || output_->lost());
}

void MediaPlayer::reopenSoundOutput() {
    bool liveMute = true;
    {
        const std::lock_guard guard(lock_);
        reopenSound_ = false;
        liveMute = items_[static_cast<std::size_t>(heardItemLocked())].liveMute;
    }
    auto fresh = openSoundOutput(liveMute);
    if (!fresh) {
        return;
    }
    std::unique_ptr<SdlAudioOutput> gone;
    const std::lock_guard guard(lock_);
    if (stopping_) {
        return;
    }
    const double heard = pendingSeek_.value_or(clockLocked());
    itemStarts_ = {ItemStart{0, heardItemLocked(), heard, rate_}};
    framesWritten_ = 0;
    clockPastSound_ = false;
    // The old device is closed once the lock is released.
    gone = std::move(output_);
    output_ = std::move(fresh);
    pendingSeek_ = heard;
}

void MediaPlayerEnding::operator()(MediaPlayer* player) const noexcept {
    MediaPlayer::end(player, platform::stopGraceDeadline());
}

void MediaPlayer::endBy(MediaPlayerHandle& player, std::chrono::steady_clock::time_point deadline) {
    end(player.release(), deadline);
}

void MediaPlayer::end(MediaPlayer* player, std::chrono::steady_clock::time_point deadline) {
    if (player != nullptr && player->stopThreadBy(deadline)) {
        delete player;
    }
}

MediaPlayer::~MediaPlayer() {
    // The decoding thread has ended (or this runs on it, at its end) before the device goes; the decoder
    // went with that thread, or is one whose thread never started.
    output_.reset();
}

bool MediaPlayer::stopThreadBy(std::chrono::steady_clock::time_point deadline) {
    if (!thread_.joinable()) {
        return true;
    }
    stopping_ = true;
    thread_.request_stop();
    wake_.notify_all();
    std::unique_lock end(endLock_);
    if (endSignal_.wait_until(end, deadline, [this] { return threadEnded_; })) {
        end.unlock();
        thread_.join();
        return true;
    }
    // Held under endLock_, so the thread cannot end and delete the player meanwhile.
    if (output_) {
        output_->silence();
    }
    leftBehind_ = true;
    thread_.detach();
    platform::noteThreadLeftBehind();
    return false;
}

void MediaPlayer::threadEnded() {
    bool deleteSelf = false;
    {
        const std::lock_guard end(endLock_);
        threadEnded_ = true;
        deleteSelf = leftBehind_;
        endSignal_.notify_all();
    }
    if (deleteSelf) {
        delete this;
    }
}

void MediaPlayer::play() {
    {
        const std::lock_guard guard(lock_);
        if (playing_) {
            return;
        }
        if (ended_) {
            pendingSeek_ = 0.0;
            ended_ = false;
        }
        startedAt_ = std::chrono::steady_clock::now();
        playing_ = true;
        reopenSound_ = !trackChannels_.empty() && (!output_ || output_->lost());
        holdingSound_ = output_ != nullptr;
        startHeldSoundLocked(false);
    }
    wake_.notify_all();
}

void MediaPlayer::startHeldSoundLocked(bool anyway) {
    if (!holdingSound_ || !playing_) {
        return;
    }
    if (anyway || decodedToEnd_ || output_->ring().availableFrames() >= soundBeforeStart ||
        output_->ring().freeFrames() == 0) {
        holdingSound_ = false;
        output_->setPaused(false);
    }
}

void MediaPlayer::pause() {
    const std::lock_guard guard(lock_);
    if (!playing_) {
        return;
    }
    if (!output_ || clockPastSound_) {
        clockBase_ = clockLocked();
    }
    if (output_) {
        output_->setPaused(true);
    }
    holdingSound_ = false;
    playing_ = false;
}

double MediaPlayer::currentTime() const {
    const std::lock_guard guard(lock_);
    return pendingSeek_.value_or(clockLocked());
}

double MediaPlayer::clockLocked() const {
    if (output_ && !clockPastSound_) {
        const std::int64_t played = output_->framesPlayed();
        const ItemStart start = itemStartLocked(played);
        return start.seconds + static_cast<double>(played - start.ringFrame) / sampleRate * start.rate;
    }
    if (!playing_) {
        return clockBase_;
    }
    return clockBase_ +
           std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count() * rate_;
}

void MediaPlayer::seek(double seconds) {
    if (!std::isfinite(seconds)) {
        return;
    }
    {
        const std::lock_guard guard(lock_);
        pendingSeek_ = std::max(0.0, seconds);
        ended_ = false;
    }
    wake_.notify_all();
}

void MediaPlayer::setRate(double rate) {
    if (!std::isfinite(rate)) {
        return;
    }
    rate = std::clamp(rate, 0.5, 2.0);
    {
        const std::lock_guard guard(lock_);
        if (rate == pendingRate_.value_or(rate_)) {
            return;
        }
        if (output_) {
            // The decoding thread makes the queued sound again (applyRate).
            pendingRate_ = rate;
        } else {
            clockBase_ = clockLocked();
            startedAt_ = std::chrono::steady_clock::now();
            rate_ = rate;
        }
    }
    wake_.notify_all();
}

double MediaPlayer::rate() const {
    const std::lock_guard guard(lock_);
    return pendingRate_.value_or(rate_);
}

void MediaPlayer::append(PlayerItem item) {
    {
        const std::lock_guard guard(lock_);
        items_.push_back(std::move(item));
        // The decoding thread moves on to it; play() then plays it.
        ended_ = false;
    }
    wake_.notify_all();
}

int MediaPlayer::currentItem() const {
    const std::lock_guard guard(lock_);
    return heardItemLocked();
}

int MediaPlayer::heardItemLocked() const {
    if (!output_) {
        return decoderItem_;
    }
    return itemStartLocked(output_->framesPlayed()).item;
}

MediaPlayer::ItemStart MediaPlayer::itemStartLocked(std::int64_t played) const {
    auto start = itemStarts_.front();
    for (const auto& later : itemStarts_) {
        if (later.ringFrame <= played) {
            start = later;
        }
    }
    return start;
}

void MediaPlayer::setPictureSize(QSize size) {
    const std::lock_guard guard(lock_);
    pictureSize_ = size;
}

void MediaPlayer::showDuePicturesLocked() {
    if (pendingSeek_) {
        return;
    }
    const double now = clockLocked();
    const int heard = heardItemLocked();
    // Paused on a time between two pictures, the clock never reaches the one that shows it.
    if (showFirstPicture_ && !pictures_.empty() && pictures_.front().item == heard) {
        shown_ = pictures_.front().image;
        showFirstPicture_ = false;
    }
    while (!pictures_.empty() &&
           (pictures_.front().item < heard ||
            (pictures_.front().item == heard && pictures_.front().seconds <= now + 1e-6))) {
        shown_ = std::move(pictures_.front().image);
        pictures_.pop_front();
    }
}

QImage MediaPlayer::currentPicture() {
    const std::lock_guard guard(lock_);
    showDuePicturesLocked();
    return shown_;
}

void MediaPlayer::replaceTempo() {
    tempo_.reset();
    if (output_ && rate_ != 1.0) {
        tempo_ = AudioTempo::make(output_->ring().channels(), sampleRate, rate_);
    }
}

void MediaPlayer::applySeek(double seconds) {
    int heard = 0;
    PlayerItem item;
    bool reopen = false;
    {
        const std::lock_guard guard(lock_);
        heard = heardItemLocked();
        item = items_[static_cast<std::size_t>(heard)];
        reopen = heard != decoderItem_;
    }
    // The decoder may have read on into a later item: the seek is within the one heard.
    if (reopen) {
        auto decoder =
            MediaDecoder::open(item.file, sampleRate, timeBudget_, [this] { return stopping_.load(); });
        const std::lock_guard guard(lock_);
        if (decoder) {
            // The file closed goes with `decoder`, once the lock is released.
            std::swap(decoder_, decoder);
            decoderItem_ = heard;
            decoderDuration_ = decoder_->durationSeconds();
        }
    }
    const bool sought = decoder_->seek(seconds);
    const std::lock_guard guard(lock_);
    if (pendingSeek_ == seconds) {
        pendingSeek_.reset();
    }
    if (pendingRate_) {
        rate_ = *pendingRate_;
        pendingRate_.reset();
    }
    replaceTempo();
    pictures_.clear();
    showFirstPicture_ = true;
    decodedToEnd_ = !sought;
    lastPictureSeconds_ = seconds;
    clockBase_ = seconds;
    clockPastSound_ = false;
    startedAt_ = std::chrono::steady_clock::now();
    itemStarts_ = {ItemStart{0, decoderItem_, seconds, rate_}};
    framesWritten_ = 0;
    sourceKept_.clear();
    if (output_) {
        output_->flush();
        if (playing_) {
            output_->setPaused(true);
            holdingSound_ = true;
        }
    }
}

void MediaPlayer::applyRate(const std::stop_token& stop) {
    std::vector<SourcePiece> again;
    int item = 0;
    int decoding = 0;
    bool finished = false;
    {
        const std::lock_guard guard(lock_);
        if (!pendingRate_ || pendingSeek_) {
            return;
        }
        if (clockPastSound_) {
            restartFromHeardLocked();
            return;
        }
        // The device plays on through the sound kept while the rest is made again at the new speed.
        const std::int64_t cut = output_->keepNext(speedChangeLead);
        const ItemStart start = itemStartLocked(cut);
        const double at =
            start.seconds + static_cast<double>(cut - start.ringFrame) / sampleRate * start.rate;
        for (const auto& piece : sourceKept_) {
            const auto frames = static_cast<std::int64_t>(piece.frames.size()) / output_->ring().channels();
            const auto skip =
                piece.item == start.item
                    ? std::clamp<std::int64_t>(std::llround((at - piece.seconds) * sampleRate), 0, frames)
                    : 0;
            if (piece.item >= start.item && skip < frames) {
                const auto first = piece.frames.begin() + skip * output_->ring().channels();
                again.push_back({piece.item, piece.item == start.item ? std::max(at, piece.seconds) : 0.0,
                                 std::vector<float>(first, piece.frames.end())});
            }
        }
        while (itemStarts_.size() > 1 && itemStarts_.back().ringFrame > cut) {
            itemStarts_.pop_back();
        }
        rate_ = *pendingRate_;
        pendingRate_.reset();
        itemStarts_.push_back({cut, start.item, at, rate_});
        framesWritten_ = cut;
        item = start.item;
        decoding = decoderItem_;
        finished = decodedToEnd_;
    }
    replaceTempo();
    const auto startItem = [&](int next) {
        if (!deliverAudio({}, true, stop)) {
            return false;
        }
        {
            const std::lock_guard guard(lock_);
            itemStarts_.push_back({framesWritten_, next, 0, rate_});
        }
        replaceTempo();
        item = next;
        return true;
    };
    for (const auto& piece : again) {
        if ((piece.item != item && !startItem(piece.item)) || !deliverAudio(piece.frames, false, stop)) {
            return;
        }
    }
    if (item != decoding) {
        startItem(decoding);
    } else if (finished) {
        deliverAudio({}, true, stop);
    }
}

void MediaPlayer::keepSource(const std::vector<float>& audio, double seconds) {
    const auto channels = static_cast<std::size_t>(output_->ring().channels());
    ItemStart heard;
    double heardSeconds = 0;
    {
        const std::lock_guard guard(lock_);
        const std::int64_t played = output_->framesPlayed();
        heard = itemStartLocked(played);
        heardSeconds =
            heard.seconds + static_cast<double>(played - heard.ringFrame) / sampleRate * heard.rate;
    }
    // Sound heard is not made again; a little before the point heard stays, as that point moves on.
    while (!sourceKept_.empty()) {
        const auto& oldest = sourceKept_.front();
        const double end = oldest.seconds + static_cast<double>(oldest.frames.size() / channels) / sampleRate;
        if (oldest.item > heard.item || (oldest.item == heard.item && end >= heardSeconds - 0.1)) {
            break;
        }
        sourceKept_.pop_front();
    }
    sourceKept_.push_back({decoderItem_, seconds, audio});
}

void MediaPlayer::restartFromHeardLocked() {
    // The device is held while the queued sound goes, so the position is that of the last frame heard.
    // Held under lock_ too: the callback never takes it.
    const std::int64_t played = output_->flush();
    const ItemStart start = itemStartLocked(played);
    const double heard = clockPastSound_ ? clockLocked()
                                         : start.seconds + static_cast<double>(played - start.ringFrame) /
                                                               sampleRate * start.rate;
    itemStarts_ = {ItemStart{0, start.item, heard, rate_}};
    framesWritten_ = 0;
    pendingSeek_ = heard;
}

bool MediaPlayer::runsPastSoundLocked() {
    if (!output_ || clockPastSound_ || !playing_ || pendingSeek_ || pendingRate_ ||
        output_->ring().availableFrames() != 0 || heardItemLocked() != decoderItem_) {
        return clockPastSound_;
    }
    const double now = clockLocked();
    if (lastPictureSeconds_ <= now + 1e-6) {
        return false;
    }
    clockBase_ = now;
    startedAt_ = std::chrono::steady_clock::now();
    clockPastSound_ = true;
    return true;
}

bool MediaPlayer::advanceToNextItem() {
    int next = 0;
    PlayerItem item;
    {
        const std::lock_guard guard(lock_);
        if (static_cast<std::size_t>(decoderItem_) + 1 >= items_.size() || pendingSeek_) {
            return false;
        }
        // Without sound the clock says when the item has been seen to its end.
        if (!output_ && clockLocked() < std::max(lastPictureSeconds_, decoderDuration_.value_or(0.0))) {
            return false;
        }
        next = decoderItem_ + 1;
        item = items_[static_cast<std::size_t>(next)];
    }
    auto decoder =
        MediaDecoder::open(item.file, sampleRate, timeBudget_, [this] { return stopping_.load(); });
    const std::lock_guard guard(lock_);
    decoderItem_ = next;
    if (!decoder || decoder->trackChannels() != trackChannels_) {
        return true;
    }
    // The file closed goes with `decoder`, once the lock is released.
    std::swap(decoder_, decoder);
    decoderDuration_ = decoder_->durationSeconds();
    decodedToEnd_ = false;
    lastPictureSeconds_ = 0;
    replaceTempo();
    if (output_ && clockPastSound_) {
        // Whatever was heard of the ring counts up to here; the next item's sound starts the clock again.
        itemStarts_ = {ItemStart{output_->framesPlayed(), next, 0, rate_}};
        framesWritten_ = output_->framesPlayed();
        clockPastSound_ = false;
    } else if (output_) {
        itemStarts_.push_back({framesWritten_, next, 0, rate_});
    } else {
        clockBase_ = 0;
        startedAt_ = std::chrono::steady_clock::now();
    }
    return true;
}

void MediaPlayer::checkEnd() {
    const std::lock_guard guard(lock_);
    if (output_) {
        startHeldSoundLocked(decodedToEnd_);
    }
    if (!decodedToEnd_ || ended_ || pendingSeek_ ||
        static_cast<std::size_t>(decoderItem_) + 1 < items_.size()) {
        return;
    }
    // Pictures after the sound are still shown, on the system clock.
    const bool pastSound = runsPastSoundLocked();
    const bool done =
        output_ && !pastSound
            ? output_->ring().availableFrames() == 0 && lastPictureSeconds_ <= clockLocked() + 1e-6
            : clockLocked() >=
                  std::max(lastPictureSeconds_, pastSound ? 0.0 : decoderDuration_.value_or(0.0));
    if (!done) {
        return;
    }
    if (!output_ || pastSound) {
        clockBase_ = clockLocked();
    }
    if (output_) {
        output_->setPaused(true);
    }
    playing_ = false;
    ended_ = true;
}

bool MediaPlayer::deliverAudio(const std::vector<float>& audio, bool last, const std::stop_token& stop) {
    if (!tempo_) {
        return writeToRing(audio, stop);
    }
    std::vector<float> changed;
    const auto channels = static_cast<std::size_t>(output_->ring().channels());
    if (!audio.empty()) {
        tempo_->process(audio.data(), audio.size() / channels, changed);
    }
    if (last) {
        tempo_->finish(changed);
    }
    return writeToRing(changed, stop);
}

bool MediaPlayer::writeToRing(const std::vector<float>& audio, const std::stop_token& stop) {
    auto& ring = output_->ring();
    const auto channels = static_cast<std::size_t>(ring.channels());
    const std::size_t frames = audio.size() / channels;
    std::size_t written = 0;
    while (written < frames) {
        const std::size_t piece =
            ring.write(audio.data() + written * channels, std::min(audioPiece, frames - written));
        written += piece;
        std::unique_lock guard(lock_);
        framesWritten_ += static_cast<std::int64_t>(piece);
        startHeldSoundLocked(false);
        if (written == frames) {
            break;
        }
        if (wake_.wait_for(guard, stop, pollInterval, [this] { return interrupted(); }) ||
            stop.stop_requested()) {
            return false;
        }
    }
    return true;
}

bool MediaPlayer::deliverPictures(std::vector<DecodedPicture> pictures, const std::stop_token& stop) {
    std::unique_lock guard(lock_);
    for (auto& picture : pictures) {
        lastPictureSeconds_ = std::max(lastPictureSeconds_, picture.seconds);
        pictures_.push_back({decoderItem_, picture.seconds, std::move(picture.image)});
    }
    // Pictures nobody asked for in time are passed over, so a player without a window keeps its pace.
    // With the picture queue full and the sound run out, only the system clock can move on.
    const auto full = [this] {
        if (pictures_.size() <= picturesAhead) {
            return false;
        }
        qsizetype bytes = 0;
        for (const auto& queued : pictures_) {
            bytes += queued.image.sizeInBytes();
        }
        return bytes > pictureBytesAhead;
    };
    const auto ahead = [this, &full] {
        showDuePicturesLocked();
        if (full()) {
            // No more sound comes before these pictures are seen.
            if (output_) {
                startHeldSoundLocked(true);
            }
            runsPastSoundLocked();
        }
        return !full() || interrupted();
    };
    while (!ahead()) {
        if (wake_.wait_for(guard, stop, pollInterval, [this] { return interrupted(); }) ||
            stop.stop_requested()) {
            return false;
        }
    }
    return !interrupted();
}

void MediaPlayer::decodeLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::optional<double> seekTo;
        bool idle = false;
        bool rateChange = false;
        bool reopen = false;
        {
            const std::lock_guard guard(lock_);
            seekTo = pendingSeek_;
            idle = decodedToEnd_;
            rateChange = pendingRate_.has_value();
            reopen = reopenSound_;
        }
        if (reopen) {
            reopenSoundOutput();
            continue;
        }
        if (!seekTo && rateChange) {
            applyRate(stop);
            continue;
        }
        if (seekTo) {
            applySeek(*seekTo);
            continue;
        }
        if (idle) {
            if (advanceToNextItem()) {
                continue;
            }
            checkEnd();
            std::unique_lock guard(lock_);
            wake_.wait_for(guard, stop, pollInterval, [this] { return interrupted(); });
            continue;
        }
        {
            const std::lock_guard guard(lock_);
            decoder_->setPictureBox(pictureSize_);
            const bool onTime = playing_ && !clockPastSound_ && heardItemLocked() == decoderItem_;
            decoder_->passOverPicturesBefore(onTime ? clockLocked() : -1e300);
        }
        auto chunk = decoder_->next();
        if (output_ && !chunk.audio.empty()) {
            keepSource(chunk.audio, chunk.audioSeconds);
        }
        if ((!chunk.audio.empty() || chunk.ended) && output_ &&
            !deliverAudio(chunk.audio, chunk.ended, stop)) {
            continue;
        }
        if (!chunk.pictures.empty() && !deliverPictures(std::move(chunk.pictures), stop)) {
            continue;
        }
        if (chunk.ended) {
            const std::lock_guard guard(lock_);
            decodedToEnd_ = true;
        }
    }
}

} // namespace brimvale
