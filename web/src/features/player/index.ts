// The public face of the player: its screens, the quality steps and menu
// (also the live player's), the profile detection (also the title pages')
// and the progress report.
export { Player } from "./Player";
export { TrailerScreen } from "./Trailer";
export { QualityMenu } from "./QualityMenu";
export { QUALITIES, offeredQualities, defaultQuality, saveDefaultQuality, withQuality, stepLabel, stepLongLabel, type QualityOption } from "./quality";
export { clientProfile, nativeHlsChosen, type Profile } from "./profile";
export { reportProgress } from "./api";
