// Names for the records of the server's document that screens use; every
// one is the generated type, never a copy.
import type { components } from "./schema";

type Schemas = components["schemas"];

export type User = Schemas["User"];
export type AuthStatus = Schemas["AuthStatus"];
export type Credentials = Schemas["CredentialsInputBody"];
export type ServerInfo = Schemas["ServerInfo"];
export type Health = Schemas["Health"];
export type Library = Schemas["Library"];
export type LibraryFolder = Schemas["LibraryFolder"];
export type LibraryType = Schemas["Library"]["type"];
export type PathCheck = Schemas["PathCheck"];
export type BrowseResult = Schemas["BrowseResult"];
export type ScanProgress = Schemas["ScanProgress"];
export type MatchProgress = Schemas["MatchProgress"];
export type BrowseItem = Schemas["BrowseItem"];
export type ItemList = Schemas["ItemList"];
export type ItemTotals = Schemas["ItemTotals"];
export type LetterOffset = Schemas["LetterOffset"];
export type LibraryCollection = Schemas["LibraryCollection"];
export type HomeData = Schemas["HomeData"];
export type HomeHero = Schemas["HomeHero"];
export type ScreenRow = Schemas["ScreenRow"];
export type ContinueItem = Schemas["ContinueItem"];
export type EpisodeCard = Schemas["EpisodeCard"];
export type LibraryRows = Schemas["LibraryRows"];
export type MovieDetail = Schemas["MovieDetail"];
export type MediaFileDetail = Schemas["MediaFileDetail"];
export type MovieTrailer = Schemas["MovieTrailer"];
export type WatchState = Schemas["WatchState"];
export type Credit = Schemas["Credit"];
export type CrewMember = Schemas["CrewMember"];
export type SearchResults = Schemas["SearchResults"];
export type SearchEpisode = Schemas["SearchEpisode"];
// The films and series a search finds.
export type SearchMovie = Schemas["Movie"];
export type SearchShow = Schemas["Show"];
export type ShowDetail = Schemas["ShowDetail"];
export type SeasonDetail = Schemas["SeasonDetail"];
export type EpisodeDetail = Schemas["Episode"];
export type ShowTracks = Schemas["ShowTracks"];
export type PersonDetail = Schemas["PersonDetail"];
export type PersonTitle = Schemas["PersonTitle"];
export type RowLayout = Schemas["RowLayout"];
export type RowLayoutEntry = Schemas["RowLayoutEntry"];
export type MediaList = Schemas["MediaList"];
export type MediaListSource = Schemas["MediaListSource"];
export type MediaListBody = Schemas["MediaListBody"];
export type MediaListUpdate = Schemas["MediaListUpdate"];
export type MediaListEntry = Schemas["MediaListEntry"];
export type MediaListSources = Schemas["MediaListSources"];
export type MediaListPreview = Schemas["MediaListPreview"];
